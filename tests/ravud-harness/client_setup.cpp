#include "client_setup.h"

#include <algorithm>

namespace harness {

std::string ClientSetup::Describe() const {
  std::string d = "threads " + std::to_string(threads) + ", " +
                  (fixed_count ? "slices " : "slice bytes ") + std::to_string(slice_value) + "\n";
  d += std::string("hash ") +
       (hash == HashGiven::kNone     ? "none"
        : hash == HashGiven::kSha256 ? "sha256 of the first version"
        : hash == HashGiven::kMd5    ? "md5 of the first version"
                                     : "wrong") +
       "\n";
  d += std::string("credential ") +
       (credential == Credential::kNone ? "none" : credential == Credential::kInUrl ? "in the URL" : "header") +
       "\n";
  d += std::string("existing target ") + (existing_target ? "yes" : "no") + ", runs " + std::to_string(runs);
  if (stop_first_run_after_ms >= 0) {
    d += ", run 1 stopped (library) or killed (program) after " + std::to_string(stop_first_run_after_ms) + " ms";
  }
  d += "\ntime-outs: connect " + std::to_string(connect_timeout_ms) + " ms, below " + std::to_string(low_speed) +
       " B/s for " + std::to_string(low_speed_time) + " s, probe retries " + std::to_string(probe_retries) +
       ", slice failures " + std::to_string(max_slice_failures) + "\n";
  return d;
}

ClientSetup DrawClientSetup(const FaultPlan& plan) {
  FaultRandom r(plan.seed * 0x9e3779b97f4a7c15ULL + 0x51);
  ClientSetup s;
  s.threads = static_cast<int>(r.Between(1, 4));
  s.fixed_count = r.Percent(50);
  if (s.fixed_count) {
    s.slice_value = r.Between(1, 6);
  } else {
    // At least 1 KiB: a file that grows between runs must not turn into tens
    // of thousands of requests (slice counts' edge cases come with the fixed count).
    s.slice_value = std::max<int64_t>(1024, plan.size / r.Between(1, 6) + r.Between(0, 999));
  }
  const int64_t h = r.Between(0, 99);
  s.hash = h < 55 ? HashGiven::kNone : h < 80 ? HashGiven::kSha256 : h < 95 ? HashGiven::kMd5 : HashGiven::kWrong;
  const int64_t c = r.Between(0, 99);
  s.credential = c < 50 ? Credential::kNone : c < 75 ? Credential::kInUrl : Credential::kHeader;
  s.existing_target = r.Percent(40);
  s.runs = plan.run_change != FileChange::kNone || r.Percent(40) ? 2 : 1;
  if (s.runs == 2 && r.Percent(50)) s.stop_first_run_after_ms = static_cast<int>(r.Between(20, 600));
  return s;
}

int64_t SliceCount(const ClientSetup& setup, int64_t size) {
  if (setup.fixed_count) return setup.slice_value;
  return std::max<int64_t>(1, (size + setup.slice_value - 1) / setup.slice_value);
}

double TimeBoundSeconds(const FaultPlan& plan, const ClientSetup& setup, int64_t largest_size) {
  const double connect = setup.connect_timeout_ms / 1000.0;
  const double attempt = connect + setup.low_speed_time + 3.0;  // a stall: 3 s of silence at most
  const int probe_attempts = (setup.probe_retries + 1) * 2;       // HEAD, and GET after a refused HEAD
  const int64_t slices = SliceCount(setup, largest_size) + 1;
  // Failures the habits cause cost a round trip each; a restart from the
  // first byte (a changed file) may repeat them once.
  const double habit_failures = static_cast<double>(slices * (setup.max_slice_failures + 1) * 2);
  // The file itself, a few times over (a restart, retried slices), at the
  // server's pace.
  const double transfer = static_cast<double>(largest_size) * 3 /
                          static_cast<double>(plan.rate > 0 ? plan.rate : 600000);
  return 5.0 + probe_attempts * attempt + (plan.fault_budget + 2) * attempt + habit_failures * 0.5 + transfer;
}

int RequestBound(const FaultPlan& plan, const ClientSetup& setup, int64_t largest_size) {
  const int hops = plan.redirect_hops + 1;
  const int probe = (setup.probe_retries + 1) * 2 * hops;
  const int64_t slices = SliceCount(setup, largest_size) + 1;
  const int64_t transfers = (slices * (setup.max_slice_failures + 1) + plan.fault_budget + 4) * 2;
  return static_cast<int>(probe + transfers * hops);
}

}  // namespace harness
