// ravud-get URL TARGET [options]: downloads one file with the segmented
// downloader. Ctrl-C (or SIGTERM) stops cleanly: what arrived is written and
// the index kept, so the next run resumes; a second one ends the program at
// once. The last line on stdout names the result, with a summary.
// Exit codes: 0 success, 2 usage error, 128 + signal after a stop by signal,
// otherwise the result's number.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "arguments.h"
#include "failure_reason.h"
#include "progress_bar.h"
#include "platform/file_system.h"
#include "ravud/ravud.h"
#include "stop_request.h"

namespace {
constexpr int kUsageExit = 2;

int Refuse(const std::string& error) {
  std::fprintf(stderr, "ravud-get: %s\n%s", error.c_str(), kUsage);
  return kUsageExit;
}
}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) return Refuse(error);
  if (args.help) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  if (args.version) {
    std::printf("ravud-get %s\n", RAVUD_GET_VERSION);
    return 0;
  }
  std::error_code ec;
  if (velmora::platform::IsFolder(std::filesystem::path(args.target))) {
    std::fprintf(stderr, "ravud-get: TARGET is a folder: %s\n", args.target.c_str());
    std::printf("%s\n", ravud::GetResultString(ravud::INVALID_TARGET_FILE_PATH));
    return ravud::INVALID_TARGET_FILE_PATH;
  }

  ravud::Ravud downloader;
  downloader.setThreadNum(args.threads);
  // An empty value (an unset shell variable) must not switch the check off.
  if (args.hash_type >= 0 &&
      (args.hash_value.empty() ||
       downloader.setHashVerifyPolicy(ravud::ALWAYS, args.hash_type, args.hash_value) !=
           ravud::SUCCESSED)) {
    return Refuse("the hash must be hex digits of its algorithm's length, got: '" +
                  args.hash_value + "'");
  }
  if (args.max_speed > 0) downloader.setMaxSpeed(args.max_speed);
  if (args.slice_size > 0) downloader.setSlicePolicy(ravud::FIXED_SIZE, args.slice_size);
  if (args.slice_count > 0) downloader.setSlicePolicy(ravud::FIXED_COUNT, args.slice_count);
  downloader.setTmpFileExpiredTime(args.expiry);
  if (args.cache_size >= 0) downloader.setDiskCacheSize(args.cache_size);
  if (!args.proxy.empty()) downloader.setProxy(args.proxy);
  if (!args.headers.empty()) downloader.setHttpHeaders(args.headers);
  if (args.connect_timeout_ms > 0) downloader.setNetworkConnectionTimeout(args.connect_timeout_ms);
  if (args.low_speed != 0 || args.low_speed_time > 0) {
    const ravud::Options& o = downloader.options();
    downloader.setMinSpeed(args.low_speed != 0 ? args.low_speed : o.min_speed,
                           args.low_speed_time > 0 ? args.low_speed_time : o.min_speed_duration);
  }
  // Without --verbose, a failure still says why in one line at the end: the
  // result's name alone does not tell a refused connection from a 404.
  FailureReason reason;
  downloader.setVerboseOutput([verbose = args.verbose, &reason](const std::string& text) {
    reason.Note(text);
    if (!verbose) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  });

  CatchStopRequests();
  const bool bar = ErrorOutputIsTerminal() && !args.verbose;
  std::atomic<int64_t> total{-1}, downloaded{0}, speed{0};
  const auto started = std::chrono::steady_clock::now();
  auto future = downloader.start(
      args.url, args.target, nullptr,
      [&](int64_t t, int64_t d) {
        total = t;
        downloaded = d;
      },
      [&](int64_t bytes) { speed = bytes; });

  bool stop_sent = false;
  while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (StopRequest() != 0 && !stop_sent) {
      downloader.stop();
      stop_sent = true;
    }
    if (bar) {
      std::fprintf(stderr, "\r%s\033[K", FormatProgressLine(total, downloaded, speed).c_str());
      std::fflush(stderr);
    }
  }
  const ravud::Result result = future.get();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int64_t size = -1;
  if (result == ravud::SUCCESSED) {
    if (const auto measured = velmora::platform::FileSize(std::filesystem::path(args.target), ec)) {
      size = static_cast<int64_t>(*measured);
    }
  }
  if (bar) {
    // The last frame shows where the download ended, without a speed or a
    // time left: the finished file whole, or what a failed run had fetched.
    const std::string last = size >= 0 ? FormatFinalLine(size, size, seconds)
                                       : FormatFinalLine(total, downloaded, seconds);
    std::fprintf(stderr, "\r%s\033[K\n", last.c_str());
  }
  if (const std::string line = reason.Line(result);
      !line.empty() && result != ravud::INVALID_TARGET_FILE_PATH) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (result == ravud::INVALID_TARGET_FILE_PATH) {
    std::fprintf(stderr,
                 "ravud-get: TARGET must end in a file name without \\ / : * ? \" < > |: %s\n",
                 args.target.c_str());
  }
  std::printf("%s\n", FormatSummary(ravud::GetResultString(result), size, seconds,
                                    downloader.options().target_file_path,
                                    downloader.resumedBytes())
                          .c_str());
  if (StopRequest() != 0 && result == ravud::CANCELED) return 128 + StopRequest();
  return result;
}
