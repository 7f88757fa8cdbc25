#pragma once
// Test helper: a served folder, a download folder and a development server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ravud/ravud.h"
#include "support/dev_server.h"
#include "support/temp_dir.h"

namespace ravud::testing {

using velmora::testing::DevServer;
using velmora::testing::LoggedRequest;

// Bytes that differ at every offset, so a byte at a wrong place shows.
inline std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return data;
}

class DownloadTest : public ::testing::Test {
 public:
  // Serves `name` with `size` pattern bytes from a server started with `flags`.
  void Serve(const std::string& name, size_t size, const std::vector<std::string>& flags = {}) {
    content_ = Pattern(size);
    velmora::testing::WriteFile(dir_ / "served" / name, content_);
    std::vector<std::string> args = {"--root=" + (dir_ / "served").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    server_ = std::make_unique<DevServer>(args, dir_ / "requests.log");
    ASSERT_GT(server_->port(), 0);
    url_ = server_->url(name);
  }
  std::string Target() const { return (dir_ / "out" / "file.bin").string(); }
  std::string Verbose() {
    std::lock_guard lock(mutex_);
    return verbose_;
  }
  // Runs one download to its end on `ravud` and returns its result. The
  // progress and speed reporters run too, and a download that hangs ends
  // the test program instead of the test run.
  Result Run(Ravud& ravud, const std::string& url = "") {
    ravud.setVerboseOutput([this](const std::string& m) {
      {
        std::lock_guard lock(mutex_);
        verbose_ += m;
      }
      // On the download's own thread, before it goes on.
      if (on_verbose_) on_verbose_(m);
    });
    Result from_callback = UNKNOWN_ERROR;
    auto future = ravud.start(url.empty() ? url_ : url, Target(),
                              [&](Result r) { from_callback = r; },
                              [](int64_t, int64_t) {},
                              [](int64_t) {});
    return WithinBound(future, from_callback);
  }
  // The result of a started download; a hang is reported and ends the program.
  Result WithinBound(const std::shared_future<Result>& future, const Result& from_callback) {
    if (future.wait_for(std::chrono::seconds(180)) != std::future_status::ready) {
      ADD_FAILURE() << "the download hangs";
      std::fprintf(stderr, "download did not end within 180 s; verbose so far:\n%s\n",
                   Verbose().c_str());
      std::fflush(nullptr);
      std::_Exit(1);
    }
    const Result result = future.get();
    EXPECT_EQ(from_callback, result);
    return result;
  }
  std::vector<LoggedRequest> Gets(size_t at_least = 0) { return server_->requests("GET", at_least); }
  long long GetBytes() {
    long long total = 0;
    for (auto& r : Gets()) total += r.bytes;
    return total;
  }

  velmora::testing::TempDir dir_;
  std::unique_ptr<DevServer> server_;
  std::string content_;
  std::string url_;
  std::mutex mutex_;
  std::string verbose_;
  // Called with each message of the downloader as it is written: a test acts
  // at a chosen step of the download.
  std::function<void(const std::string&)> on_verbose_;
};

}  // namespace ravud::testing
