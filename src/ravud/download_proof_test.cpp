// Servers whose answers contradict the plan or the request, and servers that
// would keep a download busy for ever: each ends in a failure that leaves an
// existing target alone, or in the right file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ravud/hash/file_md5.h"
#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
using testing::DownloadTest;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

constexpr char kOldTarget[] = "the correct old file";

struct LyingCase {
  const char* name;
  std::vector<std::string> flags;
  std::string path;  // empty: the file itself
  Result expected;
};

// Runs each case against a fresh server over a target that already holds a
// file: SUCCESSED must bring the served bytes, anything else must leave the
// old file as it was.
void RunLyingCases(DownloadTest& test, const std::vector<LyingCase>& cases, size_t size) {
  for (const auto& c : cases) {
    fs::remove_all(test.dir_ / "out");
    fs::remove(test.dir_ / "requests.log");
    test.Serve("a.bin", size, c.flags);
    WriteFile(test.Target(), kOldTarget);
    Ravud ravud;
    ravud.setThreadNum(2);
    test.verbose_.clear();
    EXPECT_EQ(test.Run(ravud, c.path.empty() ? "" : test.server_->url(c.path)), c.expected)
        << c.name;
    if (c.expected == SUCCESSED) {
      EXPECT_TRUE(ReadFile(test.Target()) == test.content_) << c.name;
    } else {
      EXPECT_EQ(ReadFile(test.Target()), kOldTarget) << c.name;
    }
  }
}

TEST_F(DownloadTest, SizeTheAnswersDoNotAgreeOnIsNeverSuccess) {
  RunLyingCases(
      *this,
      {
          // The redirect's own length is not the file's: the probe learns no
          // length, and the one answer that carried the whole file proves it.
          {"length of the redirect", {"--no-length", "--redirect-length=12"}, "redirect/1/a.bin",
           SUCCESSED},
          {"probe under-reports", {"--head-length=50000"}, "", SLICE_DOWNLOAD_FAILED},
          {"probe over-reports", {"--head-length=150000"}, "", SLICE_DOWNLOAD_FAILED},
          {"ranges state another total", {"--range-total=99999"}, "", SLICE_DOWNLOAD_FAILED},
          {"server ignoring ranges sends a longer file", {"--head-length=50000", "--ignore-range"},
           "", SLICE_DOWNLOAD_FAILED},
      },
      100000);
}

TEST_F(DownloadTest, AnswerThatDoesNotMatchItsRequestIsAFailedAttempt) {
  // A request without Range answered with 206 and the second half of the
  // file: those bytes must never land at offset 0.
  RunLyingCases(*this,
                {
                    {"size known", {"--accept-ranges=NONE", "--partial-without-range"}, "",
                     SLICE_DOWNLOAD_FAILED},
                    {"size unknown", {"--no-length", "--partial-without-range"}, "",
                     SLICE_DOWNLOAD_FAILED},
                },
                100000);
  EXPECT_EQ(Gets(3).size(), 3u);  // every refused answer counted as a try
}

TEST_F(DownloadTest, FileChangedDuringTheDownloadIsFetchedAgainWhole) {
  // The file changes after the probe, while the ranged requests wait. With a
  // strong ETag or Last-Modified their If-Range no longer matches and the
  // answers carry the whole new file; with only a weak ETag the answers carry
  // another validator than the probe saw. Either way the download starts
  // again from a new probe and delivers the new file whole.
  for (const auto& flags : std::vector<std::vector<std::string>>{
           {"--etag"}, {"--weak-etag", "--last-modified"}, {"--weak-etag"}, {"--last-modified"}}) {
    const std::string name = flags.size() == 1 ? flags[0] : flags[0] + " " + flags[1];
    fs::remove_all(dir_ / "out");
    fs::remove(dir_ / "requests.log");
    std::vector<std::string> all = flags;
    all.push_back("--get-delay-ms=1500");
    Serve("a.bin", 60000, all);
    Ravud ravud;
    ravud.setThreadNum(2);
    ravud.setSlicePolicy(FIXED_COUNT, 2);
    verbose_.clear();
    ravud.setVerboseOutput([this](const std::string& m) {
      std::lock_guard lock(mutex_);
      verbose_ += m;
    });
    Result from_callback = UNKNOWN_ERROR;
    auto future = ravud.start(url_, Target(), [&](Result r) { from_callback = r; },
                              [](int64_t, int64_t) {}, [](int64_t) {});
    ASSERT_EQ(server_->requests("HEAD", 1).size(), 1u) << name;
    const fs::path served = dir_ / "served" / "a.bin";
    std::string changed = content_;
    for (char& c : changed) c = static_cast<char>(~c);
    const auto before = fs::last_write_time(served);
    WriteFile(served.string(), changed);
    fs::last_write_time(served, before + std::chrono::seconds(10));
    EXPECT_EQ(WithinBound(future, from_callback), SUCCESSED) << name;
    EXPECT_TRUE(ReadFile(Target()) == changed) << name;
    EXPECT_EQ(server_->requests("HEAD").size(), 2u) << name;
  }
}

TEST_F(DownloadTest, RestartsInsideOneDownloadDoNotHang) {
  // Each of these ends the first attempt and starts the download again
  // inside the same task, with the progress and speed reporters running.
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    int slices;
  } cases[] = {
      {"server ignores Range with several slices", {"--ignore-range", "--etag"}, 3},
      {"one slice dropped once by a server without ranges",
       {"--accept-ranges=NONE", "--ignore-range", "--drop-after=30000"}, 1},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "out");
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 100000, c.flags);
    Ravud ravud;
    ravud.setThreadNum(3);
    ravud.setSlicePolicy(FIXED_COUNT, c.slices);
    verbose_.clear();
    EXPECT_EQ(Run(ravud), SUCCESSED) << c.name << "\n" << Verbose();
    EXPECT_TRUE(ReadFile(Target()) == content_) << c.name;
    EXPECT_EQ(server_->requests("HEAD").size(), 2u) << c.name;
  }
}

TEST_F(DownloadTest, ServersThatNeverEndADownloadUseUpItsTries) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
  } cases[] = {
      // Every GET is an empty 200 for a file announced at 100 000 bytes.
      {"empty answers", {"--accept-ranges=NONE", "--empty-get"}},
      // The announced 1000 bytes come in a body without end.
      {"endless body for a range", {"--head-length=1000", "--endless-get"}},
      {"endless body, no ranges", {"--head-length=1000", "--endless-get", "--accept-ranges=NONE"}},
      // An announced length of 0 bounds the body to nothing.
      {"endless body after a length of 0", {"--head-length=0", "--endless-get"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "out");
    fs::remove(dir_ / "requests.log");
    Serve("a.bin", 100000, c.flags);
    Ravud ravud;
    EXPECT_EQ(Run(ravud), SLICE_DOWNLOAD_FAILED) << c.name;
    EXPECT_EQ(Gets(3).size(), 3u) << c.name;
    // Nothing past the announced size was kept, so nothing was kept at all.
    EXPECT_FALSE(fs::exists(Target() + ".ravud")) << c.name;
    EXPECT_FALSE(fs::exists(Target())) << c.name;
  }
}

TEST_F(DownloadTest, EncodedBodyIsNotTheFileUnlessTheHashSaysSo) {
  // Nothing asked for an encoding: a body sent with one proves no file, and
  // its length is not the file's.
  Serve("a.bin", 50000, {"--no-length", "--content-encoding=gzip"});
  Ravud ravud;
  EXPECT_EQ(Run(ravud), NOT_CLEARLY_RESULT);
  EXPECT_FALSE(fs::exists(Target()));
  ASSERT_EQ(ravud.setHashVerifyPolicy(ALWAYS, MD5, velmora::GetBufferMd5(content_.data(), 50000)),
            SUCCESSED);
  EXPECT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
}

TEST_F(DownloadTest, EveryContentEncodingFieldCounts) {
  // No size known; the body's end is announced (chunked), so a plain body
  // from its first byte proves the file, and an encoded one does not.
  const struct {
    std::vector<std::string> codings;  // one Content-Encoding field each
    Result expected;
  } cases[] = {
      {{"identity"}, SUCCESSED},
      {{"IDENTITY"}, SUCCESSED},
      {{"identity", "gzip"}, NOT_CLEARLY_RESULT},
      {{"gzip", "identity"}, NOT_CLEARLY_RESULT},
      {{"identity, gzip"}, NOT_CLEARLY_RESULT},
      {{"identity", "identity,br"}, NOT_CLEARLY_RESULT},
  };
  for (const auto& c : cases) {
    std::string name;
    std::vector<std::string> flags = {"--no-length"};
    for (const auto& coding : c.codings) {
      flags.push_back("--content-encoding=" + coding);
      name += "[" + coding + "]";
    }
    fs::remove_all(dir_ / "out");
    Serve("a.bin", 50000, flags);
    Ravud ravud;
    EXPECT_EQ(Run(ravud), c.expected) << name;
    EXPECT_EQ(fs::exists(Target()), c.expected == SUCCESSED) << name;
  }
}

TEST_F(DownloadTest, BodyLongerThanItsOwnRangeIsNotWritten) {
  // No size from the probe; the first answer drops, and every resumed 206
  // sends 100 bytes past the end its Content-Range names.
  Serve("a.bin", 100000, {"--no-length", "--drop-after=30000", "--range-overrun=100"});
  Ravud ravud;
  EXPECT_EQ(Run(ravud), SLICE_DOWNLOAD_FAILED);
  EXPECT_NE(Verbose().find("received more than its answer's range"), std::string::npos);
  std::error_code ec;
  const auto kept = fs::file_size(Target() + ".ravud", ec);
  EXPECT_TRUE(ec || kept <= 100000u) << kept;
}

TEST_F(DownloadTest, DropsAfterProgressDoNotUseUpTheTries) {
  // Every connection closes after 100 000 bytes: ten drops for one file.
  Serve("a.bin", 1000000, {"--drop-after=100000", "--drop-times=1000"});
  Ravud ravud;
  ASSERT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_EQ(Gets(10).size(), 10u);
  EXPECT_EQ(GetBytes(), 1000000);
}

TEST_F(DownloadTest, SpeedCapBelowTheThreadCountStillHolds) {
  // 3 B/s over 4 slices must not round to "no cap": the file cannot arrive
  // before the stop.
  Serve("a.bin", 8 * 1048576);
  Ravud ravud;
  ravud.setThreadNum(4);
  ravud.setSlicePolicy(FIXED_COUNT, 4);
  ravud.setMaxSpeed(3);
  Result from_callback = UNKNOWN_ERROR;
  auto future = ravud.start(url_, Target(), [&](Result r) { from_callback = r; });
  EXPECT_NE(future.wait_for(std::chrono::milliseconds(1500)), std::future_status::ready);
  ravud.stop();
  EXPECT_EQ(WithinBound(future, from_callback), CANCELED);
  EXPECT_FALSE(fs::exists(Target()));
}

TEST_F(DownloadTest, MoreSlicesThanBytes) {
  Serve("a.bin", 1);
  Ravud ravud;
  ravud.setSlicePolicy(FIXED_COUNT, 3);
  ASSERT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_FALSE(fs::exists(Target() + ".ravud"));
}

TEST_F(DownloadTest, PasswordOfTheUrlStaysOutOfTheIndex) {
  Serve("a.bin", 400000, {"--throttle=200000"});
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server_->port()) + "/a.bin";
  Ravud ravud;
  ravud.setVerboseOutput([this](const std::string& m) {
    std::lock_guard lock(mutex_);
    verbose_ += m;
  });
  Result from_callback = UNKNOWN_ERROR;
  auto future = ravud.start(url, Target(), [&](Result r) { from_callback = r; },
                            [&](int64_t, int64_t downloaded) {
                              if (downloaded > 0) ravud.stop();
                            });
  ASSERT_EQ(WithinBound(future, from_callback), CANCELED);
  const std::string index = ReadFile(Target() + ".efdindex");
  EXPECT_EQ(index.find("secret"), std::string::npos);
  EXPECT_NE(index.find("http://127.0.0.1:"), std::string::npos);
  EXPECT_EQ(Verbose().find("secret"), std::string::npos);
  // The caller gives the URL again, and the download resumes.
  ASSERT_EQ(Run(ravud, url), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_NE(Verbose().find("Load exist slice success.\n"), std::string::npos);
}

}  // namespace
}  // namespace ravud
