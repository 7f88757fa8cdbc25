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
  // The probe's connection carries the first slice at full speed; the
  // second connection answers the second slice's request with headers and
  // then nothing for 10 s. Only the low-speed rule (30 s) would end it.
  Serve("a.bin", 2000000, {"--uneven=40000000,0,40000000*6"});
  Ravud ravud;
  ravud.setThreadNum(2);
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(ravud), SUCCESSED) << Verbose();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_NE(Verbose().find(" silent for "), std::string::npos) << Verbose();
  // Well before the silent answer would have closed on its own.
  EXPECT_LT(took, std::chrono::seconds(8)) << Verbose();
}

}  // namespace
}  // namespace ravud
