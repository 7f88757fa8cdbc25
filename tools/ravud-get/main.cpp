// ravud-get URL TARGET [options]: downloads one file with the segmented
// downloader. Ctrl-C stops cleanly (the index is written, so the next run
// resumes). Prints the result's name; the exit code is the result code.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "arguments.h"
#include "progress_bar.h"
#include "ravud/ravud.h"

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "ravud-get: %s\n%s", error.c_str(), kUsage);
    return ravud::UNKNOWN_ERROR;
  }

  ravud::Ravud downloader;
  if (ravud::Result r = downloader.setThreadNum(args.threads); r != ravud::SUCCESSED) {
    std::printf("%s\n", ravud::GetResultString(r));
    return r;
  }
  if (args.hash_type >= 0) downloader.setHashVerifyPolicy(ravud::ALWAYS, args.hash_type, args.hash_value);
  if (args.max_speed > 0) downloader.setMaxSpeed(args.max_speed);
  if (args.slice_size > 0) downloader.setSlicePolicy(ravud::FIXED_SIZE, args.slice_size);
  if (args.slice_count > 0) downloader.setSlicePolicy(ravud::FIXED_COUNT, args.slice_count);
  downloader.setTmpFileExpiredTime(args.expiry);
  if (args.cache_size >= 0) downloader.setDiskCacheSize(args.cache_size);
  if (!args.proxy.empty()) downloader.setProxy(args.proxy);
  if (!args.headers.empty()) downloader.setHttpHeaders(args.headers);
  if (args.verbose) {
    downloader.setVerboseOutput([](const std::string& text) {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    });
  }

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool bar = isatty(STDERR_FILENO) && !args.verbose;
  std::atomic<int64_t> total{-1}, downloaded{0}, speed{0};
  auto future = downloader.start(
      args.url, args.target, nullptr,
      [&](int64_t t, int64_t d) {
        total = t;
        downloaded = d;
      },
      [&](int64_t bytes) { speed = bytes; });

  bool stop_sent = false;
  while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (g_interrupted && !stop_sent) {
      downloader.stop();
      stop_sent = true;
    }
    if (bar) {
      std::fprintf(stderr, "\r%s\033[K", FormatProgressLine(total, downloaded, speed).c_str());
      std::fflush(stderr);
    }
  }
  const ravud::Result result = future.get();
  if (bar) std::fputs("\n", stderr);
  std::printf("%s\n", ravud::GetResultString(result));
  return result;
}
