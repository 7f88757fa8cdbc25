// Slow slices split over idle connections, against a server whose
// connections run at uneven speeds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "ravud/slice_manager.h"
#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
using testing::DownloadTest;
using velmora::testing::ReadFile;

constexpr int64_t kMiB = 1048576;

class SplitTest : public DownloadTest {
 public:
  // Starts a download on `ravud`; every progress call is kept.
  std::shared_future<Result> Start(Ravud& ravud) {
    ravud.setVerboseOutput([this](const std::string& m) {
      std::lock_guard lock(mutex_);
      verbose_ += m;
    });
    return ravud.start(url_, Target(), nullptr, [this](int64_t total, int64_t done) {
      std::lock_guard lock(mutex_);
      progress_.emplace_back(total, done);
    });
  }
  // Waits until the verbose output holds `text`, or the download ended.
  bool AwaitVerbose(const std::string& text, const std::shared_future<Result>& future) {
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (Verbose().find(text) != std::string::npos) return true;
    }
    return Verbose().find(text) != std::string::npos;
  }
  // Progress only grows and never counts more than the file.
  void ExpectProgressExact(int64_t size) {
    std::lock_guard lock(mutex_);
    int64_t last = 0;
    for (const auto& [total, done] : progress_) {
      EXPECT_EQ(total, size);
      EXPECT_GE(done, last);
      EXPECT_LE(done, size);
      last = done;
    }
  }

  std::vector<std::pair<int64_t, int64_t>> progress_;
};

TEST_F(SplitTest, UnevenFlowsGiveTheExactFile) {
  // Every fourth connection is slow. The probe takes the first one, and the
  // next two are fast, so a single connection runs at full speed.
  const std::vector<std::string> uneven = {"--uneven=40000000*3,1500000"};
  struct Case {
    int64_t size;
    int64_t slice_size;  // 0: the automatic plan (10 MiB slices)
    int threads;
    bool must_split;
  } cases[] = {
      {1, 0, 1, false},           {1, 0, 4, false},           {1, 0, 16, false},
      {kMiB + 1, kMiB, 1, false}, {kMiB + 1, kMiB, 4, false}, {kMiB + 1, kMiB, 16, false},
      {100 * kMiB, 0, 1, false},  {100 * kMiB, 0, 4, false},  {100 * kMiB, 0, 16, true},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.size) + " bytes, " + std::to_string(c.threads) +
                             " connections";
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", static_cast<size_t>(c.size), uneven);
    Ravud ravud;
    ravud.setThreadNum(c.threads);
    if (c.slice_size > 0) ravud.setSlicePolicy(FIXED_SIZE, c.slice_size);
    verbose_.clear();
    progress_.clear();
    ASSERT_EQ(Start(ravud).get(), SUCCESSED) << name;
    EXPECT_TRUE(ReadFile(Target()) == content_) << name;
    ExpectProgressExact(c.size);
    if (c.must_split) {
      EXPECT_NE(Verbose().find(" split at "), std::string::npos) << name;
    }
    fs::remove(Target());
    server_.reset();
  }
}

TEST_F(SplitTest, InterruptedDownloadWithSplitSlicesResumes) {
  const int64_t size = 8 * kMiB;
  // After the probe's connection, one of the two slices' connections
  // crawls, so its slice is split.
  Serve("a.bin", static_cast<size_t>(size), {"--uneven=20000000,300000,20000000*6"});
  {
    Ravud ravud;
    ravud.setThreadNum(3);
    ravud.setSlicePolicy(FIXED_COUNT, 2);
    auto future = Start(ravud);
    ASSERT_TRUE(AwaitVerbose(" split at ", future));
    ravud.stop();
    ASSERT_EQ(future.get(), CANCELED);
  }
  // The index names the split slices as more entries of the same kind.
  const std::string index = ReadFile(Target() + ".efdindex");
  ASSERT_EQ(index.compare(0, kIndexTagLength, kIndexTag), 0);
  const auto root = nlohmann::json::parse(index.substr(kIndexTagLength));
  ASSERT_GT(root.at("slices").size(), 2u);
  int64_t kept = 0;
  for (const auto& slice : root.at("slices")) kept += slice.at("capacity").get<int64_t>();
  ASSERT_GT(kept, 0);

  // The same URL on an even server; one connection, so nothing is split.
  const int port = server_->port();
  server_.reset();
  fs::remove(dir_ / "requests.log");
  server_ = std::make_unique<testing::DevServer>(
      std::vector<std::string>{"--root=" + (dir_ / "served").string(),
                               "--port=" + std::to_string(port)},
      dir_ / "requests.log");
  ASSERT_EQ(server_->url("a.bin"), url_);
  Ravud ravud;
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  verbose_.clear();
  ASSERT_EQ(Start(ravud).get(), SUCCESSED);
  EXPECT_NE(Verbose().find("Load exist slice success.\n"), std::string::npos);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  // Only what the index did not hold was fetched again.
  EXPECT_EQ(GetBytes(), size - kept);
}

TEST_F(SplitTest, StalledHalfOfASplitSliceIsFetchedAgainAlone) {
  // The second slice's first answer stalls outright after its headers (the
  // server picks it by the range asked, not by connection order); every
  // other answer is fast.
  const int64_t size = 2000000;
  Serve("a.bin", static_cast<size_t>(size), {"--silent-range=1000000"});
  Ravud ravud;
  ravud.setThreadNum(2);
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  ravud.setMinSpeed(1000, 1);
  verbose_.clear();
  ASSERT_EQ(Start(ravud).get(), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  const std::string verbose = Verbose();
  EXPECT_NE(verbose.find(" split at "), std::string::npos);
  // The low-speed limit ended the stalled transfer.
  EXPECT_NE(verbose.find(" download failed 28("), std::string::npos);

  // The stalled slice's two halves came once each, and the other slice
  // once: together exactly the file. The stalled answer ends (and is
  // logged) when its range is asked again.
  std::set<std::string> ranges;
  long long bytes = 0;
  for (const auto& get : Gets(4)) {
    if (get.bytes == 0) continue;  // the stalled request
    EXPECT_TRUE(ranges.insert(get.range).second) << get.range;
    bytes += get.bytes;
  }
  EXPECT_EQ(bytes, size);
  const std::set<std::string> expected = {"bytes=0-999999", "bytes=1000000-1499999",
                                          "bytes=1500000-1999999"};
  EXPECT_TRUE(ranges == expected);
}

}  // namespace
}  // namespace ravud
