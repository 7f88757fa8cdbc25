// Downloads against the development server.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "ravud/hash/file_md5.h"
#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
using testing::DownloadTest;
using velmora::testing::ReadFile;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(DownloadTest, SlicedDownloadUsesOneConnectionPerSlice) {
  // Slices of about 256 KiB: too small for an idle connection to split one
  // when a slice runs slow on a loaded machine, so the count is exact.
  Serve("a.bin", 1048576 + 5);
  Ravud ravud;
  ravud.setThreadNum(4);
  ravud.setSlicePolicy(FIXED_COUNT, 4);
  ASSERT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_FALSE(fs::exists(Target() + ".ravud"));
  EXPECT_FALSE(fs::exists(Target() + ".efdindex"));
  auto gets = Gets(4);
  ASSERT_EQ(gets.size(), 4u);
  EXPECT_EQ(GetBytes(), static_cast<long long>(content_.size()));
  EXPECT_NE(Verbose().find("Disk cache per slice: 5242880.\n"), std::string::npos);
  EXPECT_NE(Verbose().find("All success!\n"), std::string::npos);
}

TEST_F(DownloadTest, ManySmallSlicesOneAtATime) {
  // Slices this small often end inside the perform that starts them; each
  // one must still be counted as complete.
  Serve("a.bin", 64 * 1024);
  for (int threads : {1, 3}) {
    Ravud ravud;
    ravud.setThreadNum(threads);
    ravud.setSlicePolicy(FIXED_SIZE, 1024);
    ASSERT_EQ(Run(ravud), SUCCESSED) << threads;
    EXPECT_TRUE(ReadFile(Target()) == content_);
    fs::remove(Target());
  }
}

TEST_F(DownloadTest, ProbeAnswersThatFail) {
  for (int code : {206, 403, 404}) {
    Serve("a.bin", 1000, {"--probe-status=" + std::to_string(code)});
    Ravud ravud;
    verbose_.clear();
    EXPECT_EQ(Run(ravud), FETCH_FILE_INFO_FAILED) << code;
    EXPECT_NE(Verbose().find("HTTP response code error, code: " + std::to_string(code) + ".\n"),
              std::string::npos);
    // The object takes the next download.
    server_ = std::make_unique<testing::DevServer>(std::vector<std::string>{"--root=" + (dir_ / "served").string()},
                                                   dir_ / "ok.log");
    EXPECT_EQ(Run(ravud, server_->url("a.bin")), SUCCESSED) << code;
    fs::remove(Target());
  }
}

TEST_F(DownloadTest, ProbeRetryCount) {
  for (int retries : {0, 3}) {
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 1000, {"--probe-status=503"});
    Ravud ravud;
    ravud.setFetchFileInfoRetryTimes(retries);
    verbose_.clear();
    EXPECT_EQ(Run(ravud), FETCH_FILE_INFO_FAILED);
    EXPECT_EQ(server_->requests("HEAD").size(), static_cast<size_t>(retries + 1));
    EXPECT_EQ(Count(Verbose(), "Fetching file size failed, retry...\n"),
              static_cast<size_t>(retries + 1));
    EXPECT_EQ(Count(Verbose(), "Fetch file size failed.\n"), 1u);
  }
}

TEST_F(DownloadTest, NoRangeSupportGivesOneOpenEndedSlice) {
  Serve("a.bin", 200000, {"--accept-ranges=NONE"});
  Ravud ravud;
  ravud.setThreadNum(4);
  ravud.setSlicePolicy(FIXED_COUNT, 4);
  ASSERT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_NE(Verbose().find("<0> [0~-1] (*), Disk: 0, Buffer: 0\r\n"), std::string::npos);
  auto gets = Gets(1);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].range, "-");
}

TEST_F(DownloadTest, RedirectChainSlicesUseTheFinalUrl) {
  Serve("a.bin", 50000);
  Ravud ravud;
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  ASSERT_EQ(Run(ravud, server_->url("redirect/2/a.bin")), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_NE(Verbose().find("File size: 50000.\n"), std::string::npos);
  EXPECT_NE(Verbose().find("Redirect URL: " + server_->url("a.bin") + ".\n"), std::string::npos);
  for (auto& get : Gets(2)) EXPECT_EQ(get.path, "/a.bin");
}

TEST_F(DownloadTest, ZeroLengthFile) {
  // An announced length of 0 is confirmed by one GET with an empty body.
  Serve("empty.bin", 0);
  Ravud ravud;
  EXPECT_EQ(Run(ravud), SUCCESSED);
  ASSERT_TRUE(fs::exists(Target()));
  EXPECT_EQ(fs::file_size(Target()), 0u);
  EXPECT_FALSE(fs::exists(Target() + ".ravud"));
  EXPECT_FALSE(fs::exists(Target() + ".efdindex"));
  auto gets = Gets(1);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].bytes, 0);
}

TEST_F(DownloadTest, HashVerification) {
  const std::string md5 = velmora::GetBufferMd5(testing::Pattern(20000).data(), 20000);
  struct Case {
    const char* name;
    bool flip;
    int32_t type;
    std::string value;
    Result expected;
    const char* message;
  } cases[] = {
      {"md5 matches in another case", false, MD5, md5, SUCCESSED, "Hash check passed.\n"},
      {"wrong bytes", true, MD5, md5, HASH_VERIFY_NOT_PASS, "Hash check not pass.\n"},
      {"unknown hash type", false, 4, md5, CALCULATE_HASH_FAILED,
       "Calculate temp file hash failed.\n"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 20000, c.flip ? std::vector<std::string>{"--flip-bytes"}
                                 : std::vector<std::string>{});
    Ravud ravud;
    ravud.setHashVerifyPolicy(ALWAYS, c.type, c.value);
    verbose_.clear();
    EXPECT_EQ(Run(ravud), c.expected) << c.name;
    EXPECT_NE(Verbose().find(c.message), std::string::npos) << c.name;
    EXPECT_EQ(fs::exists(Target()), c.expected == SUCCESSED) << c.name;
    fs::remove(Target());
  }
}

TEST_F(DownloadTest, WithoutSizeOneWholeAnswerOrAHashProvesCompletion) {
  // Without a length from the probe, a body whose end was announced (a
  // length, a chunked end) proves itself; one that simply stops when the
  // connection closes needs the hash.
  const std::string md5 = velmora::GetBufferMd5(testing::Pattern(30000).data(), 30000);
  struct Case {
    const char* flag;
    bool with_hash;
    Result expected;
  } cases[] = {
      {"--no-length", false, SUCCESSED},
      {"--length-no-space", false, SUCCESSED},
      {"--close-delimited", false, NOT_CLEARLY_RESULT},
      {"--close-delimited", true, SUCCESSED},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.flag) + (c.with_hash ? " with hash" : "");
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 30000, {c.flag});
    Ravud ravud;
    ravud.setSlicePolicy(FIXED_COUNT, 4);
    if (c.with_hash) ravud.setHashVerifyPolicy(ONLY_UNKNOWN_SIZE, MD5, md5);
    verbose_.clear();
    EXPECT_EQ(Run(ravud), c.expected) << name;
    EXPECT_NE(Verbose().find("File size: -1.\n"), std::string::npos) << name;
    EXPECT_NE(Verbose().find("<0> [0~-1] (*)"), std::string::npos) << name;
    EXPECT_EQ(fs::exists(Target()), c.expected == SUCCESSED) << name;
    if (c.expected == SUCCESSED) {
      EXPECT_TRUE(ReadFile(Target()) == content_) << name;
    }
    fs::remove(Target());
  }
}

TEST_F(DownloadTest, DroppedConnectionIsRetriedUpToTheLimit) {
  // Drops that bring nothing use up the tries; a drop after progress starts
  // the count again.
  struct Case {
    int drop_after;
    int drops;
    Result expected;
    size_t gets;
  } cases[] = {{0, 3, SLICE_DOWNLOAD_FAILED, 3}, {30000, 3, SUCCESSED, 4}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.drop_after);
    fs::remove(dir_ / "requests.log");
    fs::remove(Target() + ".efdindex");
    Serve("a.bin", 100000, {"--drop-after=" + std::to_string(c.drop_after),
                            "--drop-times=" + std::to_string(c.drops)});
    Ravud ravud;
    verbose_.clear();
    EXPECT_EQ(Run(ravud), c.expected) << name;
    EXPECT_EQ(Gets(c.gets).size(), c.gets) << name;
    if (c.expected == SUCCESSED) {
      EXPECT_TRUE(ReadFile(Target()) == content_) << name;
      EXPECT_EQ(GetBytes(), 100000) << name;
    } else {
      EXPECT_EQ(Count(Verbose(), "Re-download slice<1>.\n"), 2u) << name;
      EXPECT_FALSE(fs::exists(Target())) << name;
    }
  }
}

TEST_F(DownloadTest, ServerIgnoringRangeFallsBackToOneConnection) {
  // With an ETag that stays the same, and with no validator at all.
  for (const char* validator : {"--etag", "--no-accept-ranges"}) {
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 30000, {"--ignore-range", validator});
    Ravud ravud;
    ravud.setThreadNum(3);
    ravud.setSlicePolicy(FIXED_COUNT, 3);
    verbose_.clear();
    EXPECT_EQ(Run(ravud), SUCCESSED) << validator;
    EXPECT_TRUE(ReadFile(Target()) == content_) << validator;
    EXPECT_NE(Verbose().find("asked for a range and got the whole file"), std::string::npos);
    EXPECT_NE(Verbose().find("The server ignores Range: one connection for the whole file.\n"),
              std::string::npos);
    // One request without a range fetched the whole file.
    size_t whole = 0;
    for (const auto& get : Gets(4)) {
      if (get.range == "-" && get.bytes == 30000) ++whole;
    }
    EXPECT_EQ(whole, 1u) << validator;
    fs::remove(Target());
  }
}

TEST_F(DownloadTest, ResumeAfterStopFetchesOnlyMissingBytes) {
  // Four 256 KiB slices, two at a time, each answer sent at 256 KiB/s; the
  // stop comes once more than two slices' worth has arrived.
  Serve("a.bin", 4 * 262144, {"--throttle=262144"});
  Ravud ravud;
  ravud.setThreadNum(2);
  ravud.setSlicePolicy(FIXED_COUNT, 4);
  Result first = ravud.start(url_, Target(), nullptr, [&](int64_t, int64_t downloaded) {
                   if (downloaded > 2 * 262144) ravud.stop();
                 }).get();
  EXPECT_EQ(first, CANCELED);
  ASSERT_TRUE(fs::exists(Target() + ".efdindex"));
  EXPECT_FALSE(fs::exists(Target()));
  const std::string index = ReadFile(Target() + ".efdindex");
  ASSERT_EQ(index.rfind("RAVUD:EASY-FILE-DOWNLOAD(2.0){", 0), 0u);
  long long kept = 0;
  const auto saved = nlohmann::json::parse(index.substr(29));
  for (const auto& slice : saved.at("slices")) {
    const long long capacity = slice["capacity"];
    const long long length = slice["end"].get<long long>() - slice["begin"].get<long long>() + 1;
    // Cut-off slices keep what reached the disk; nothing past their range.
    EXPECT_LE(capacity, length);
    kept += capacity;
  }
  // Everything received before the stop was flushed at the stop.
  EXPECT_GT(kept, 2 * 262144);
  EXPECT_LT(kept, 4 * 262144);
  const size_t first_gets = Gets(4).size();

  ASSERT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_NE(Verbose().find("Load exist slice success.\n"), std::string::npos);
  auto gets = Gets(first_gets + 1);
  long long second_bytes = 0;
  for (size_t i = first_gets; i < gets.size(); ++i) second_bytes += gets[i].bytes;
  // The second run fetched exactly what the index did not hold.
  EXPECT_EQ(second_bytes, 4 * 262144 - kept);
}

TEST_F(DownloadTest, ProgressSpeedAndTheHostStopEvent) {
  // 300 000 bytes at 100 000 B/s: progress and speed are reported on the way,
  // then the host's own event stops the download.
  Serve("a.bin", 300000, {"--throttle=100000"});
  Ravud ravud;
  Event host_stop;
  ravud.setStopEvent(&host_stop);
  std::mutex mutex;
  std::vector<std::pair<int64_t, int64_t>> progress;
  int64_t speed_total = 0;
  auto future = ravud.start(
      url_, Target(), nullptr,
      [&](int64_t total, int64_t downloaded) {
        std::lock_guard lock(mutex);
        progress.emplace_back(total, downloaded);
        if (progress.size() == 3) host_stop.set();
      },
      [&](int64_t bytes) {
        std::lock_guard lock(mutex);
        speed_total += bytes;
      });
  EXPECT_EQ(future.get(), CANCELED);
  EXPECT_TRUE(fs::exists(Target() + ".efdindex"));
  std::lock_guard lock(mutex);
  ASSERT_GE(progress.size(), 3u);
  int64_t last = 0;
  for (auto [total, downloaded] : progress) {
    EXPECT_EQ(total, 300000);
    EXPECT_GE(downloaded, last);
    last = downloaded;
  }
  EXPECT_GT(last, 0);
  EXPECT_GT(speed_total, 0);
  EXPECT_LE(speed_total, last);
}

TEST_F(DownloadTest, StopDuringProbeEndsCanceled) {
  Serve("a.bin", 100000, {"--probe-delay-ms=1500", "--throttle=20000"});
  Ravud ravud;
  auto future = ravud.start(url_, Target());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ravud.stop();
  EXPECT_EQ(future.get(), CANCELED);
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_FALSE(fs::exists(Target() + ".lock"));
}

TEST_F(DownloadTest, SecondStartIsRefusedWhileTheFirstRuns) {
  Serve("a.bin", 60000, {"--throttle=60000"});
  Ravud ravud;
  Result first_callback = UNKNOWN_ERROR;
  auto first = ravud.start(url_, Target(), [&](Result r) { first_callback = r; });
  Result refused_callback = UNKNOWN_ERROR;
  auto second = ravud.start(url_, (dir_ / "other.bin").string(),
                            [&](Result r) { refused_callback = r; });
  EXPECT_EQ(second.get(), ALREADY_DOWNLOADING);
  EXPECT_EQ(refused_callback, ALREADY_DOWNLOADING);
  EXPECT_EQ(first.get(), SUCCESSED);
  EXPECT_EQ(first_callback, SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_FALSE(fs::exists(dir_ / "other.bin"));
}

TEST_F(DownloadTest, UrlSurroundedBySpaces) {
  Serve("a.bin", 1000);
  Ravud ravud;
  ASSERT_EQ(Run(ravud, "  " + url_ + "  "), SUCCESSED);
  EXPECT_EQ(ravud.options().url, url_);
  EXPECT_TRUE(ReadFile(Target()) == content_);
}

}  // namespace
}  // namespace ravud
