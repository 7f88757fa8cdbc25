/*
 * Checks the SDK log through the text it leaves on disk: the layout of a line, the Start and End
 * lines around a run, whole lines under several writing threads, the roll-over to a backup, and
 * writes after Stop. The tests that write a file use their own temporary folder. Most close the
 * logger by leaving an inner block before reading, so the End line and all queued lines are in the
 * file by then.
 */
#include "report/sdk_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "report/sdk_log_test_lines.h"
#include "support/temp_dir.h"

namespace velmora::report::kelvo {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

using testing::Entry;
using testing::Lines;

TEST(SdkLog, LineFormatNamesLevelFileFunctionAndLine) {
  const std::string line = FormatLogLine(Entry("sdk init debug:true", kError));
  // "YYYY-MM-DD hh:mm:ss:mmm" then the bracketed fields.
  ASSERT_GT(line.size(), 24u);
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[19], ':');
  // The stamp takes indexes 0 to 22, so the fields start at 23. The entry's full source path must
  // come out cut to its file name.
  EXPECT_EQ(line.substr(23),
            " [tid=7][Error][kelvo_client.cpp:KelvoClient::InitSDK@:42] sdk init debug:true");
}

TEST(SdkLog, RunStartsWithStartAndEndsWithEnd) {
  TempDir dir;
  const auto file = dir / "kelvo_report.log";
  {
    Logger log(file);
    log.Write(Entry("中文 message"));
  }
  const auto lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[Info][sdk_log.cpp:Kelvo::Logger::Start@:"), std::string::npos);
  EXPECT_TRUE(lines[0].ends_with("] Start..."));
  EXPECT_TRUE(lines[1].ends_with("] 中文 message"));
  EXPECT_TRUE(lines[2].ends_with(" End..."));
  // Equal length shows that the End line is a 23-character stamp and the word alone, without
  // bracketed fields.
  EXPECT_EQ(lines[2].size(), std::string("2024-01-01 00:00:00:000 End...").size());
}

TEST(SdkLog, LinesOfManyThreadsStayWhole) {
  TempDir dir;
  const auto file = dir / "kelvo_report.log";
  {
    Logger log(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 200; ++i) {
          LogEntry e = Entry("thread " + std::to_string(t) + " line " + std::to_string(i));
          e.thread_id = 100 + t;
          log.Write(std::move(e));
        }
      });
    // The threads hold a reference to the logger, so they must finish before the block destroys
    // it.
    for (auto& th : threads) th.join();
  }
  const auto lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 2u + 800u);
  // Skips the first and last lines, Start and End, which no test thread wrote.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const auto tid_at = lines[i].find("[tid=1");
    ASSERT_NE(tid_at, std::string::npos) << lines[i];
    // Thread ids are 100 to 103, so in "[tid=102]" offset 7 is '2', which must match the "thread
    // 2" of the message.
    const char t = lines[i][tid_at + 7];  // "[tid=10" then the thread digit
    EXPECT_NE(lines[i].find(std::string("] thread ") + t + " line "), std::string::npos)
        << lines[i];
  }
}

TEST(SdkLog, FilePast8MiBRollsOverToBak) {
  TempDir dir;
  const auto file = dir / "kelvo_report.log";
  const auto bak = dir / "kelvo_report.log.bak";
  WriteFile(bak, "an older backup\r\n");
  {
    Logger log(file);
    const std::string big(1024, 'x');
    // The messages alone come to 8202 * 1024 = 8,398,848 bytes, just over 8 MiB (8,388,608);
    // stamps and fields add more, so the limit is passed before the loop ends.
    for (int i = 0; i < 8 * 1024 + 10; ++i) log.Write(Entry(big));
    log.Flush();  // written, and rolled over on the way
    EXPECT_GT(std::filesystem::file_size(bak), Logger::kRollOverBytes);
    log.Write(Entry("after the roll-over"));
  }
  EXPECT_EQ(ReadFile(bak).find("an older backup"), std::string::npos);
  EXPECT_EQ(ReadFile(bak).find("after the roll-over"), std::string::npos);
  const auto lines = Lines(ReadFile(file));
  ASSERT_GE(lines.size(), 2u);
  // End is the last line, so the late entry is the one before it; the size check above keeps the
  // index from wrapping.
  EXPECT_TRUE(lines[lines.size() - 2].ends_with("] after the roll-over"));
  EXPECT_TRUE(lines.back().ends_with(" End..."));
  EXPECT_LT(std::filesystem::file_size(file), 1024u * 1024u);
}

TEST(SdkLog, WriteAfterStopIsDropped) {
  TempDir dir;
  const auto file = dir / "kelvo_report.log";
  Logger log(file);
  log.Stop();
  log.Write(Entry("too late"));
  // The logger is still alive here, so Stop itself must have written the End line.
  const auto text = ReadFile(file);
  EXPECT_EQ(text.find("too late"), std::string::npos);
  EXPECT_NE(text.find(" End..."), std::string::npos);
}

}  // namespace
}  // namespace velmora::report::kelvo
