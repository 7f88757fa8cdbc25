/*
 * Runs one download per call, through the library or the ravud-get program, and brings both to the
 * same RunOutcome. Each side puts the ClientSetup into its own form, setters or command-line
 * flags, then waits with a limit and tells a planned stop from a hang. The library side keeps one
 * object across runs; the program side starts a new process for each attempt.
 */
#include "downloaders.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "ravud/ravud.h"
#include "support/run_tool.h"

namespace harness {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

LibraryDownloader::LibraryDownloader() : ravud_(std::make_unique<ravud::Ravud>()) {}

// Defined here because the header just forward-declares ravud::Ravud, and unique_ptr needs the
// complete type to delete it.
LibraryDownloader::~LibraryDownloader() = default;

// Gives up ownership without deleting, so the object is leaked on purpose. ravud_ is null
// afterwards, and Run must not be called again.
void LibraryDownloader::Abandon() { (void)ravud_.release(); }

RunOutcome LibraryDownloader::Run(const RunRequest& request) {
  const ClientSetup& s = request.setup;
  ravud::Ravud& r = *ravud_;
  r.setThreadNum(s.threads);
  r.setSlicePolicy(s.fixed_count ? ravud::FIXED_COUNT : ravud::FIXED_SIZE, s.slice_value);
  // Set once per object: every run of a seed asks for the same hash.
  if (request.hash_type >= 0) r.setHashVerifyPolicy(ravud::ALWAYS, request.hash_type, request.hash_hex);
  r.setNetworkConnectionTimeout(s.connect_timeout_ms);
  r.setMinSpeed(s.low_speed, s.low_speed_time);
  r.setFetchFileInfoRetryTimes(s.probe_retries);
  r.setMaxSliceFailures(s.max_slice_failures);
  std::map<std::string, std::string> headers;
  if (!request.authorization.empty()) headers["Authorization"] = request.authorization;
  // Called with an empty map too, because the object is reused and an earlier run may have set a
  // credential.
  r.setHttpHeaders(headers);
  if (request.verbose) {
    r.setVerboseOutput([](const std::string& text) {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    });
  } else {
    r.setVerboseOutput(nullptr);
  }

  RunOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  // Progress and speed reporting on, as the installer has them.
  auto future = r.start(request.url, request.target.string(), nullptr, [](int64_t, int64_t) {}, [](int64_t) {});
  if (request.stop_after_ms >= 0 &&
      future.wait_for(std::chrono::milliseconds(request.stop_after_ms)) != std::future_status::ready) {
    r.stop();
  }
  // Counted from the start, not from the stop: with a stop after 600 ms and a limit of 60 s, the
  // stop has about 59.4 s to take effect.
  const auto give_up = start + std::chrono::milliseconds(static_cast<int64_t>(request.give_up_seconds * 1000));
  if (future.wait_until(give_up) != std::future_status::ready) {
    outcome.hung = true;
    r.stop();
    outcome.stuck = future.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    // get() would block here, so the outcome goes back with result -1 and seconds 0.
    if (outcome.stuck) return outcome;
  }
  outcome.result = future.get();
  outcome.seconds = SecondsSince(start);
  return outcome;
}

RunOutcome ProgramDownloader::Run(const RunRequest& request) {
  const ClientSetup& s = request.setup;
  std::vector<std::string> args = {program_, request.url, request.target.string(),
                                   "--threads", std::to_string(s.threads),
                                   s.fixed_count ? "--slice-count" : "--slice-size", std::to_string(s.slice_value),
                                   "--connect-timeout", std::to_string(s.connect_timeout_ms),
                                   "--low-speed", std::to_string(s.low_speed),
                                   "--low-speed-time", std::to_string(s.low_speed_time)};
  if (request.hash_type >= 0) {
    // Indexed by hash_type, so the order must follow ravud::HashType: 0 gives --md5, 3 gives
    // --sha256.
    const char* flags[] = {"--md5", "--crc32", "--sha1", "--sha256"};
    args.push_back(flags[request.hash_type]);
    args.push_back(request.hash_hex);
  }
  if (!request.authorization.empty()) {
    args.push_back("-H");
    args.push_back("Authorization: " + request.authorization);
  }
  if (request.verbose) args.push_back("--verbose");
  RunOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const bool kill = request.stop_after_ms >= 0;
  // -1 is a program that could not be started (seen once under Wine on a
  // fully loaded machine); ravud-get never exits with it, and it says nothing
  // of the downloader, so the run is started again.
  int code = -1;
  for (int attempt = 0; attempt < 3 && code == -1; ++attempt) {
    code = velmora::testing::RunTool(
        args, {}, !request.verbose, kill ? request.stop_after_ms : static_cast<int>(request.give_up_seconds * 1000));
  }
  outcome.seconds = SecondsSince(start);
  // One time-out code has two meanings: with a planned kill it is the intended end, otherwise a
  // hang. A program that finishes before its kill sets neither flag.
  outcome.killed = kill && code == velmora::testing::kToolTimedOut;
  outcome.hung = !kill && code == velmora::testing::kToolTimedOut;
  outcome.result = code;
  return outcome;
}

}  // namespace harness
