#pragma once
// The client's side of one seed: how the download is configured and run
// against the hostile server of the same seed, and the limits every run must
// keep, derived from the time-outs it is given.

#include <cstdint>
#include <string>

#include "fault_plan.h"

namespace harness {

enum class Credential { kNone, kInUrl, kHeader };
enum class HashGiven { kNone, kSha256, kMd5, kWrong };

struct ClientSetup {
  int threads = 1;
  bool fixed_count = true;
  int64_t slice_value = 1;  // slices (fixed count) or bytes (fixed size)
  HashGiven hash = HashGiven::kNone;
  Credential credential = Credential::kNone;
  bool existing_target = false;
  int runs = 1;
  // Run 1 is cut short: the library is told to stop, the program is killed.
  int stop_first_run_after_ms = -1;

  // Time-outs given to the downloader, short so that seeds run fast.
  int connect_timeout_ms = 1000;
  int low_speed = 1024;  // B/s ...
  int low_speed_time = 1;  // ... for this many seconds
  int probe_retries = 1;
  int max_slice_failures = 3;

  std::string Describe() const;
};

ClientSetup DrawClientSetup(const FaultPlan& plan);

// The most slices the plan can be cut into for a file of `size` bytes.
int64_t SliceCount(const ClientSetup& setup, int64_t size);

// Every run ends within this many seconds: each probe attempt and each
// transfer attempt is bounded by the connect time-out plus the low-speed
// window (a stall is cut after it, a trickle ends in a second), the server
// misbehaves at most `fault_budget` times per run, and each slice may fail
// `max_slice_failures` times per way the habits make it fail.
double TimeBoundSeconds(const FaultPlan& plan, const ClientSetup& setup, int64_t largest_size);
// ... and asks at most this many requests of the server.
int RequestBound(const FaultPlan& plan, const ClientSetup& setup, int64_t largest_size);

}  // namespace harness
