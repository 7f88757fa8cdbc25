// Downloads against servers that lie, change files, stall or redirect, and
// against files planted beside the target: none may end in SUCCESSED with a
// wrong file.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "ravud/hash/file_md5.h"
#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
using testing::DevServer;
using testing::DownloadTest;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

std::string Md5(const std::string& data) { return velmora::GetBufferMd5(data.data(), data.size()); }

// The same size, other bytes.
std::string Inverted(std::string data) {
  for (char& c : data) c = static_cast<char>(~c);
  return data;
}

// Lines of a request log written with --log-header: PATH and the header.
std::vector<std::pair<std::string, std::string>> LoggedHeaders(const fs::path& log) {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string method, path, range, status, bytes, header;
    fields >> method >> path >> range >> status >> bytes >> header;
    out.emplace_back(method + " " + path, header);
  }
  return out;
}

TEST_F(DownloadTest, AnnouncedZeroLengthMustBeConfirmedByTheBody) {
  // The probe says 0 bytes, the GET brings 5000: the answers contradict each
  // other, and not one byte is written, whatever hash is given.
  for (const std::string& hash : {std::string(), Md5(testing::Pattern(5000))}) {
    fs::remove_all(dir_ / "out");
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 5000, {"--head-length=0"});
    WriteFile(Target(), "the correct old file");
    Ravud ravud;
    if (!hash.empty()) ravud.setHashVerifyPolicy(ALWAYS, MD5, hash);
    EXPECT_EQ(Run(ravud), SLICE_DOWNLOAD_FAILED) << hash;
    EXPECT_EQ(ReadFile(Target()), "the correct old file") << hash;
    EXPECT_FALSE(fs::exists(Target() + ".ravud")) << hash;
  }
}

TEST_F(DownloadTest, FileChangedOnTheServerRestartsTheResume) {
  for (const char* validator : {"--etag", "--last-modified"}) {
    fs::remove_all(dir_ / "out");
    fs::remove(dir_ / "requests.log");
    // Large enough that the first progress report (every 500 ms) comes well
    // before the throttled transfer ends, even on a loaded machine.
    Serve("a.bin", 16 * 65536, {validator, "--throttle=262144"});
    Ravud ravud;
    ravud.setThreadNum(2);
    ravud.setSlicePolicy(FIXED_COUNT, 4);
    Result first = ravud.start(url_, Target(), nullptr, [&](int64_t, int64_t downloaded) {
                     if (downloaded > 65536) ravud.stop();
                   }).get();
    ASSERT_EQ(first, CANCELED) << validator;
    ASSERT_TRUE(fs::exists(Target() + ".efdindex")) << validator;

    // Same size, new bytes, a later modification time.
    const fs::path served = dir_ / "served" / "a.bin";
    const std::string changed = Inverted(content_);
    const auto before = fs::last_write_time(served);
    WriteFile(served.string(), changed);
    fs::last_write_time(served, before + std::chrono::seconds(10));

    verbose_.clear();
    EXPECT_EQ(Run(ravud), SUCCESSED) << validator;
    EXPECT_TRUE(ReadFile(Target()) == changed) << validator;
    EXPECT_NE(Verbose().find("File has changed on the server, tmp file expired"), std::string::npos)
        << validator;
  }
}

TEST_F(DownloadTest, FailedVerificationIsNotDeliveredByTheNextRun) {
  const std::string md5 = Md5(testing::Pattern(40000));
  Serve("a.bin", 40000, {"--flip-bytes"});
  {
    Ravud ravud;
    ravud.setHashVerifyPolicy(ALWAYS, MD5, md5);
    EXPECT_EQ(Run(ravud), HASH_VERIFY_NOT_PASS);
  }
  EXPECT_FALSE(fs::exists(Target() + ".ravud"));
  EXPECT_FALSE(fs::exists(Target() + ".efdindex"));
  // The rerun, still against the lying server and then a good one.
  {
    Ravud ravud;
    ravud.setHashVerifyPolicy(ALWAYS, MD5, md5);
    EXPECT_EQ(Run(ravud), HASH_VERIFY_NOT_PASS);
    EXPECT_FALSE(fs::exists(Target()));
  }
  fs::remove(dir_ / "requests.log");
  Serve("a.bin", 40000);
  Ravud ravud;
  ravud.setHashVerifyPolicy(ALWAYS, MD5, md5);
  EXPECT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  auto gets = Gets(1);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].bytes, 40000);
}

TEST_F(DownloadTest, PlantedIndexNamingAnotherFile) {
  Serve("a.bin", 30000);
  const std::string unrelated = (dir_ / "unrelated.bin").string();
  WriteFile(unrelated, std::string(30000, 'u'));
  fs::create_directories(dir_ / "out");
  // An index whose complete slices point at another file.
  const nlohmann::json planted = {
      {"content_md5", ""},  {"file_size", 30000},   {"redirect_url", ""},
      {"url", url_},        {"validator", ""},      {"update_time", 0},
      {"target_tmp_file_path", unrelated},
      {"slices", {{{"begin", 0}, {"capacity", 30000}, {"end", 29999}, {"index", 1}}}},
  };
  WriteFile(Target() + ".efdindex", "RAVUD:EASY-FILE-DOWNLOAD(2.0)" + planted.dump());

  Ravud ravud;
  EXPECT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_EQ(ReadFile(unrelated), std::string(30000, 'u'));
  EXPECT_NE(Verbose().find("Index names another temp file"), std::string::npos);
}

TEST_F(DownloadTest, SecondDownloaderOnTheSameTargetFailsAtOnce) {
  Serve("a.bin", 200000, {"--throttle=200000"});
  Ravud first;
  std::promise<void> started;
  bool signalled = false;
  auto running = first.start(url_, Target(), nullptr, [&](int64_t, int64_t) {
    if (!signalled) {
      signalled = true;
      started.set_value();
    }
  });
  started.get_future().wait();
  Ravud second;
  EXPECT_EQ(Run(second), ALREADY_DOWNLOADING);
  EXPECT_NE(Verbose().find("Target is locked by another download"), std::string::npos);
  EXPECT_EQ(running.get(), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_FALSE(fs::exists(Target() + ".lock"));

  // A lock file left by a process that died holds nobody back.
  WriteFile(Target() + ".lock", "");
  fs::remove(Target());
  EXPECT_EQ(Run(second), SUCCESSED);
}

TEST_F(DownloadTest, CallerHeadersStayWithTheirHost) {
  // Server "far" holds the file; this one redirects /away/NAME there.
  velmora::testing::WriteFile(dir_ / "far" / "a.bin", testing::Pattern(20000));
  DevServer far({"--root=" + (dir_ / "far").string(), "--log-header=Authorization"},
                dir_ / "far.log");
  Serve("a.bin", 20000, {"--redirect-to=" + far.base(), "--log-header=Authorization"});
  Ravud ravud;
  ravud.setThreadNum(2);
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  ravud.setHttpHeaders({{"Authorization", "Bearer secret"}});
  ASSERT_EQ(Run(ravud, server_->url("away/a.bin")), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  far.requests("GET", 2);
  const auto near = LoggedHeaders(dir_ / "requests.log");
  ASSERT_FALSE(near.empty());
  EXPECT_EQ(near.front().second, "Bearer%20secret");
  const auto away = LoggedHeaders(dir_ / "far.log");
  ASSERT_GE(away.size(), 3u);  // the probe and two slices
  for (const auto& [request, header] : away) EXPECT_EQ(header, "-") << request;

  // Redirects within the same host keep them.
  fs::remove(Target());
  ASSERT_EQ(Run(ravud, server_->url("redirect/1/a.bin")), SUCCESSED);
  for (const auto& [request, header] : LoggedHeaders(dir_ / "requests.log")) {
    EXPECT_EQ(header, "Bearer%20secret") << request;
  }
}

TEST_F(DownloadTest, RedirectLoopEndsTheProbe) {
  Serve("a.bin", 1000);
  Ravud ravud;
  ravud.setFetchFileInfoRetryTimes(0);
  EXPECT_EQ(Run(ravud, server_->url("loop/a.bin")), FETCH_FILE_INFO_FAILED);
  EXPECT_NE(Verbose().find("Too many redirects"), std::string::npos);
  // The first request and 30 redirects followed.
  EXPECT_EQ(server_->requests("HEAD").size(), 31u);
  EXPECT_TRUE(Gets().empty());
}

TEST_F(DownloadTest, HugeAnnouncedLengthIsRefusedBeforeAllocating) {
  Serve("a.bin", 1000, {"--head-length=1125899906842624"});  // 1 PiB
  Ravud ravud;
  EXPECT_EQ(Run(ravud), CREATE_TARGET_FILE_FAILED);
  EXPECT_NE(Verbose().find("not enough free space on the target volume"), std::string::npos);
  EXPECT_TRUE(Gets().empty());
  EXPECT_FALSE(fs::exists(Target() + ".ravud"));
}

TEST_F(DownloadTest, StalledServersFailInsteadOfHanging) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    Result expected;
    size_t gets;
  } cases[] = {
      {"headers never come", {"--probe-delay-ms=600000"}, FETCH_FILE_INFO_FAILED, 0},
      {"body never comes", {"--get-delay-ms=600000"}, SLICE_DOWNLOAD_FAILED, 3},
      {"body trickles", {"--throttle=20"}, SLICE_DOWNLOAD_FAILED, 3},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 50000, c.flags);
    Ravud ravud;
    ravud.setMinSpeed(1000, 1);
    ravud.setFetchFileInfoRetryTimes(0);
    verbose_.clear();
    EXPECT_EQ(Run(ravud), c.expected) << c.name;
    if (c.gets > 0) {
      EXPECT_NE(Verbose().find("Re-download slice<1>.\n"), std::string::npos) << c.name;
    }
    EXPECT_FALSE(fs::exists(Target())) << c.name;
    if (c.gets > 0 && c.flags[0].rfind("--get-delay-ms", 0) == 0) {
      // Nothing arrived: no temporary file is left to resume.
      EXPECT_FALSE(fs::exists(Target() + ".ravud")) << c.name;
      EXPECT_FALSE(fs::exists(Target() + ".efdindex")) << c.name;
    }
    server_.reset();  // a sleeping answer ends with its server
  }
}

TEST_F(DownloadTest, HeadRefusedFallsBackToAGetProbe) {
  Serve("a.bin", 30000, {"--refuse-head"});
  Ravud ravud;
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  ASSERT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_EQ(server_->requests("HEAD").size(), 1u);
  EXPECT_NE(Verbose().find("File size: 30000.\n"), std::string::npos);
}

TEST_F(DownloadTest, RetriedSliceContinuesAfterItsLastByte) {
  Serve("a.bin", 100000, {"--drop-after=30000", "--drop-times=2"});
  Ravud ravud;
  ASSERT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  auto gets = Gets(3);
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[1].range, "bytes=30000-99999");
  EXPECT_EQ(GetBytes(), 100000);
}

TEST_F(DownloadTest, SpeedCapHolds) {
  Serve("a.bin", 1000000);
  Ravud ravud;
  ravud.setMaxSpeed(400000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(ravud), SUCCESSED);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 2.5 s at the cap; a lower bound only, which no load can break.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  EXPECT_TRUE(ReadFile(Target()) == content_);
}

}  // namespace
}  // namespace ravud
