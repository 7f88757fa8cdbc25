/*
 * Feeds header lines one at a time to the probe's parser and checks the FileInfo they leave
 * behind. The table test gives each line a fresh FileInfo, while the other tests pass several
 * lines into the same one, because what carries over between responses is their subject. A status
 * line clears length and validators but leaves the range flag alone.
 */
#include "ravud/file_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ravud {
namespace {

// One header line and the fields expected after it. A length of -1 and ranges of true are
// FileInfo's defaults, so they show that the line changed nothing.
struct Case {
  const char* line;
  int64_t length;
  bool ranges;
  const char* md5;
};

TEST(ProbeHeaderLine, ParsesOnlyWhatItShould) {
  const Case cases[] = {
      {"Content-Length: 1234\r\n", 1234, true, ""},
      {"CONTENT-LENGTH: 77\r\n", 77, true, ""},
      {"Content-Length:1234\r\n", -1, true, ""},   // no space after the colon
      {"Content-Length: 12abc\r\n", 12, true, ""}, // digits up to the first other character
      {"Content-Length: abc\r\n", 0, true, ""},
      {"X-Content-Length: 5\r\n", -1, true, ""},   // names match whole
      {"Accept-Ranges: NONE\r\n", -1, false, ""},
      {"Accept-Ranges: none\r\n", -1, false, ""},
      {"Accept-Ranges: bytes\r\n", -1, true, ""},
      {"Content-MD5: AbCd==\r\n", -1, true, "AbCd=="},
      {"\r\n", -1, true, ""},
      {"HTTP/1.1 200 OK\r\n", -1, true, ""},
  };
  for (const auto& c : cases) {
    FileInfo info;
    // The length counts the CR LF, since the parser cuts the last two characters off the value.
    ParseProbeHeaderLine(c.line, std::strlen(c.line), info);
    EXPECT_EQ(info.content_length, c.length) << c.line;
    EXPECT_EQ(info.accept_ranges, c.ranges) << c.line;
    EXPECT_EQ(info.content_md5, c.md5) << c.line;
  }
}

TEST(ProbeHeaderLine, NoneSticksAcrossResponses) {
  FileInfo info;
  // Only "none" writes the flag, so the later "bytes" does not turn ranges back on.
  for (const char* line : {"Accept-Ranges: none\r\n", "Accept-Ranges: bytes\r\n"}) {
    ParseProbeHeaderLine(line, std::strlen(line), info);
  }
  EXPECT_FALSE(info.accept_ranges);
}

TEST(ProbeHeaderLine, LengthOfTheLastResponseOnly) {
  // A redirect's own length is that of its little body, not the file's.
  FileInfo info;
  // The 12 is stored first, then the second status line puts the length back to -1, and a chunked
  // response supplies no new one.
  for (const char* line : {"HTTP/1.1 302 Found\r\n", "Content-Length: 12\r\n",
                           "HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n"}) {
    ParseProbeHeaderLine(line, std::strlen(line), info);
  }
  EXPECT_EQ(info.content_length, -1);
}

TEST(ProbeHeaderLine, ValidatorsOfTheLastResponseOnly) {
  // When both validators are present the ETag wins, and its quotes stay part of the value.
  struct {
    std::vector<const char*> lines;
    const char* validator;
  } cases[] = {
      {{"ETag: \"a1\"\r\n", "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"}, "\"a1\""},
      {{"Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"}, "Tue, 01 Dec 2026 10:00:00 GMT"},
      // The redirect's ETag does not describe the file it points at.
      {{"HTTP/1.1 302 Found\r\n", "ETag: \"hop\"\r\n", "HTTP/1.1 200 OK\r\n"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    FileInfo info;
    for (const char* line : c.lines) ParseProbeHeaderLine(line, std::strlen(line), info);
    EXPECT_EQ(info.validator(), c.validator);
  }
}

}  // namespace
}  // namespace ravud
