// Connections that stand still: servers that serve fewer connections at a
// time than the download opens (the connections beyond their slots are
// accepted but never answered), and answers that go silent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

using testing::DownloadTest;
using testing::LoggedRequest;
using velmora::testing::ReadFile;

constexpr int64_t kMiB = 1048576;

TEST_F(DownloadTest, FewerServerSlotsThanThreadsGiveTheFileWithoutAStall) {
  // A slot held by an idle keep-alive connection frees after 5 s; a download
  // that waits for one takes that long. On loopback the whole file takes a
  // fraction of a second, so the bound only tells a stall from a run.
  struct Case {
    int slots;
    int threads;
    int slices;
  } cases[] = {{1, 4, 8}, {3, 8, 8}, {4, 8, 16}, {8, 8, 8}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.slots) + " slots, " + std::to_string(c.threads) +
                             " threads, " + std::to_string(c.slices) + " slices";
    Serve("a.bin", static_cast<size_t>(8 * kMiB),
          {"--max-connections=" + std::to_string(c.slots)});
    Ravud ravud;
    ravud.setThreadNum(c.threads);
    ravud.setSlicePolicy(FIXED_COUNT, c.slices);
    verbose_.clear();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(ravud), SUCCESSED) << name << "\n" << Verbose();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(ReadFile(Target()) == content_) << name;
    EXPECT_LT(took, std::chrono::seconds(4)) << name << "\n" << Verbose();
    std::filesystem::remove(Target());
    server_.reset();
  }
}

TEST_F(DownloadTest, SilentAnswerIsAskedAgainLongBeforeTheLowSpeedRule) {
  // The second slice's first answer sends its headers and then nothing until
  // its range is asked again; left alone, only the low-speed rule (30 s)
  // would end it. The server picks the silent answer by the range asked, so
  // it is the same one however the connections line up.
  Serve("a.bin", 2000000, {"--silent-range=1000000"});
  Ravud ravud;
  ravud.setThreadNum(2);
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  ASSERT_EQ(Run(ravud), SUCCESSED) << Verbose();
  EXPECT_TRUE(ReadFile(Target()) == content_);
  const std::string verbose = Verbose();
  EXPECT_NE(verbose.find(" silent for "), std::string::npos) << verbose;
  // Not the low-speed rule: that ends a transfer as a timeout (28).
  EXPECT_EQ(verbose.find(" download failed 28("), std::string::npos) << verbose;

  // The silent answer is logged when it ends, which is once its range is
  // asked again: maybe after the download is over. Wait for one more line
  // while a line is still missing.
  std::vector<LoggedRequest> gets;
  bool silent = false, again = false;
  for (size_t lines = 2; !(silent && again); ++lines) {
    gets = Gets(lines);
    silent = again = false;
    for (const auto& get : gets) {
      if (get.range.rfind("bytes=1000000-", 0) != 0) continue;
      if (get.bytes == 0) silent = true;
      else again = true;
    }
    if (gets.size() < lines) break;
  }
  std::string log;
  for (const auto& get : gets) log += get.range + " " + std::to_string(get.bytes) + "\n";
  EXPECT_TRUE(silent) << log;
  EXPECT_TRUE(again) << log;
}

}  // namespace
}  // namespace ravud
