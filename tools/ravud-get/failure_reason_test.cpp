// The one line ravud-get prints on a failure, from the downloader's messages.
#include "failure_reason.h"

#include <gtest/gtest.h>

#include "progress_bar.h"

namespace {

// Pins CauseOf to the downloader's exact wording, one row per kind of message. Code 56 has no
// label of its own, so curl's text stands alone there, while 7 and 28 get a prefix. The last two
// rows are plain progress messages: they must give an empty cause, or they would replace a real
// one in Note.
TEST(FailureReason, EachMessageTellsItsCause) {
  const struct {
    const char* message;
    const char* cause;
  } cases[] = {
      {"HTTP response code error, code: 404.\n", "the server answered HTTP 404"},
      {"curl_easy_perform failed, CURLcode: 7(Couldn't connect to server): connection refused.\n",
       "cannot connect: Couldn't connect to server: connection refused"},
      {"curl_easy_perform failed, CURLcode: 28(Timeout was reached).\n", "time-out: Timeout was reached"},
      {"Slice<3> download failed 28(Timeout was reached).\n", "time-out: Timeout was reached"},
      {"Slice<1> download failed 56(Failure when receiving data from the peer): connection reset by peer.\n",
       "Failure when receiving data from the peer: connection reset by peer"},
      {"Slice<2> response is not the range asked for, code: 403, range: -1--1.\n",
       "the server answered HTTP 403 to a range request"},
      {"Slice<2> response states a file of 500 bytes, planned 400.\n",
       "the server's answers disagree on the file's size"},
      {"Slice<1> response is of another version of the file: \"b\" .\n",
       "the file changed on the server during the download"},
      {"Write temp file failed: no space left on device.\n", "the disk is full"},
      {"Hash check not pass.\n", "the file's hash is not the one given"},
      {"Start downloading.\n", ""},
      {"Fetching file size failed, retry...\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureReason::CauseOf(c.message), c.cause) << c.message;
}

// Feeds a whole failed run in order. The 404 replaces the 500, and the closing "Fetch file size
// failed." tells no cause, so it changes nothing in the line.
TEST(FailureReason, TheLastCauseNamesTheResult) {
  FailureReason reason;
  reason.Note("Fetching file size...\n");
  reason.Note("HTTP response code error, code: 500.\n");
  reason.Note("HTTP response code error, code: 404.\n");
  reason.Note("Fetch file size failed.\n");
  EXPECT_EQ(reason.Line(ravud::FETCH_FILE_INFO_FAILED),
            "ravud-get: FETCH_FILE_INFO_FAILED: the server answered HTTP 404");
  // A success or a stop the user asked for needs no reason.
  EXPECT_EQ(reason.Line(ravud::SUCCESSED), "");
  // The 404 is still stored at this point; the result alone makes the line empty.
  EXPECT_EQ(reason.Line(ravud::CANCELED), "");
  // Without a known cause, the last message stands for one.
  FailureReason unknown;
  // Matches no known wording, so only last_message_ is set, without its full stop and line end.
  unknown.Note("Something new.\n");
  EXPECT_EQ(unknown.Line(ravud::UNKNOWN_ERROR), "ravud-get: UNKNOWN_ERROR: Something new");
}

// With a bar of 10 characters, 1024 of 2048 bytes fills 5. A total of -1 gives question marks and
// leaves out the " / total" part.
TEST(FinalFrame, ShowsWhereTheDownloadEndedWithoutSpeedOrTimeLeft) {
  const struct {
    int64_t total, downloaded;
    const char* expected;
  } cases[] = {
      {1000, 1000, "[##########] 100.0%  1000 B / 1000 B  in 2.5 s"},
      {1000, 0, "[..........]   0.0%  0 B / 1000 B  in 2.5 s"},
      {2048, 1024, "[#####.....]  50.0%  1.0 KiB / 2.0 KiB  in 2.5 s"},
      {-1, 0, "[??????????]    ?    0 B  in 2.5 s"},
  };
  for (const auto& c : cases) {
    const std::string line = FormatFinalLine(c.total, c.downloaded, 2.5, 10);
    EXPECT_EQ(line, c.expected);
    // "B/s" is also the end of "KiB/s" and the larger units, so this rules out a speed of any
    // size.
    EXPECT_EQ(line.find("B/s"), std::string::npos);
    EXPECT_EQ(line.find("left"), std::string::npos);
  }
}

}  // namespace
