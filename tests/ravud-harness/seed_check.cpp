/*
 * Drives a downloader through the runs of one seed and gathers broken rules as text. The seed
 * gives the server's plan, the plan gives the client setup, and both shape one request that the
 * runs share, so the target and the server's state carry over from run to run. The server is asked
 * for its file before and after a run, and the outcome, the target and the watched sizes are
 * checked against those answers. A server that does not answer or a hung run ends the seed early;
 * other violations add up and the next run still goes ahead.
 */
#include "seed_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "fault_server_client.h"
#include "size_watch.h"
#include "ravud/hash/digest.h"
#include "ravud/options.h"
#include "ravud/result.h"
#include "support/temp_dir.h"

namespace harness {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;

// Taken as an rvalue so that a fresh temporary can be passed in: a digest serves one input here.
// The order is fixed, as the hex text can be read only after final() has closed the sum.
std::string Hex(ravud::Digest&& digest, const std::string& bytes) {
  digest.update(bytes.data(), bytes.size());
  digest.final();
  std::string hex;
  digest.hex(hex);
  return hex;
}

std::string Sha256(const std::string& bytes) { return Hex(ravud::Sha256Digest(), bytes); }

// Sixteen hex digits are enough to tell two files apart in a report and keep the line short.
std::string Describe(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes, sha256 " + Sha256(bytes).substr(0, 16);
}

// Where two files first differ, for the report.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // Three-iterator mismatch reads as far into b as the range of a goes, so that range is cut to
  // the shorter length. When one file is the start of the other, the answer is the shorter length:
  // "abc" against "abcd" gives byte 3.
  const auto at = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                                b.begin());
  return "first difference at byte " + std::to_string(at.first - a.begin());
}

}  // namespace

SeedOutcome CheckSeed(uint64_t seed, Downloader& downloader, bool verbose) {
  SeedOutcome out;
  const FaultPlan plan = DrawFaultPlan(seed);
  const ClientSetup setup = DrawClientSetup(plan);
  // Declared before the server so that it is destroyed after it: the server's log lies in this
  // directory.
  velmora::testing::TempDir dir;
  const fs::path log = dir / "server.log";
  FaultServerClient server(seed, log);
  if (verbose) {
    std::fprintf(stderr, "seed %llu, %s\n-- server --\n%s-- client --\n%s-- server log: %s\n",
                 static_cast<unsigned long long>(seed), downloader.name(), plan.Describe().c_str(),
                 setup.Describe().c_str(), log.string().c_str());
  }

  RunRequest request;
  request.setup = setup;
  request.target = dir / "out" / "file.bin";
  fs::create_directories(request.target.parent_path());
  // Three hops give a path of /r/3/f, none gives plain /f.
  std::string url = server.base() + (plan.redirect_hops > 0 ? "/r/" + std::to_string(plan.redirect_hops) + "/f" : "/f");
  if (setup.credential == Credential::kInUrl) url.insert(url.find("//") + 2, "harness:s3cret@");
  if (setup.credential == Credential::kHeader) request.authorization = "Bearer harness-token-" + std::to_string(seed);
  request.url = url;
  // The hash in the request is that of the first version and is not renewed between runs, even
  // when the server has moved on to another version.
  const std::string first = FirstVersion(plan);
  switch (setup.hash) {
    case HashGiven::kNone: break;
    case HashGiven::kSha256: request.hash_type = ravud::SHA256; request.hash_hex = Sha256(first); break;
    case HashGiven::kMd5: request.hash_type = ravud::MD5; request.hash_hex = Hex(ravud::Md5Digest(), first); break;
    // One added byte gives a well-formed hash that the served file does not have.
    case HashGiven::kWrong: request.hash_type = ravud::SHA256; request.hash_hex = Sha256(first + "x"); break;
  }
  request.verbose = verbose;
  if (setup.existing_target) {
    velmora::testing::WriteFile(request.target, "the target as it was before, seed " + std::to_string(seed) + "\n");
  }

  // The temporary file of an earlier run stays until a run plans afresh, so
  // the limit is the largest size planned in any run of the seed so far.
  int64_t largest = plan.head == HeadHabit::kWrongLength ? plan.head_length : 0;
  for (int run = 1; run <= setup.runs; ++run) {
    const std::string where = "run " + std::to_string(run) + ": ";
    std::string before, after;
    // The size served now must be known before the client starts, since the bounds below are built
    // on it.
    if (!server.BeginRun(run) || !server.Final(before)) {
      out.violations.push_back(where + "the fault server does not answer its control requests");
      return out;
    }
    largest = std::max(largest, static_cast<int64_t>(before.size()));
    std::error_code ec;
    const bool had_target = fs::exists(request.target, ec);
    // A missing target and an empty one both give an empty string here, so the checks below test
    // had_target as well.
    const std::string target_before = had_target ? ReadFile(request.target) : std::string();
    // Later runs get -1, so a planned stop interrupts the first run and the others can go to their
    // end.
    request.stop_after_ms = run == 1 ? setup.stop_first_run_after_ms : -1;
    // The bound is for the largest file the run may meet: the version after
    // a change may be larger.
    const int64_t bound_size = std::max<int64_t>(largest, static_cast<int64_t>(before.size()) + 70000);
    const double bound = TimeBoundSeconds(plan, setup, bound_size);
    // The ten extra seconds keep two findings apart: a run that ends late is reported with its
    // real time, and one that passes this limit too is reported as hung.
    request.give_up_seconds = bound + 10;

    // The watch must be running before the client starts and be stopped before its figures are
    // read below. It follows the target's name with ".ravud" added, here file.bin.ravud.
    SizeWatch watch(fs::path(request.target.string() + ".ravud"));
    const RunOutcome outcome = downloader.Run(request);
    watch.Stop();
    // Stored before the check for a hang, so a hung run has its entry too.
    out.results.push_back(outcome.result);
    if (outcome.hung) {
      out.violations.push_back(where + "did not end within " + std::to_string(static_cast<int>(request.give_up_seconds)) +
                               " s" + (outcome.stuck ? ", and a stop did not end it either" : ""));
      out.stuck = outcome.stuck;
      return out;
    }
    ServerReport report;
    // Asked again because the file may have changed during the run; a success is compared with
    // this later version.
    if (!server.Final(after) || !server.Report(report)) {
      out.violations.push_back(where + "the fault server does not answer its control requests");
      return out;
    }
    largest = std::max(largest, static_cast<int64_t>(after.size()));
    if (verbose) {
      std::fprintf(stderr, "-- %s result %d in %.2f s; server: %d requests, %d misdeeds, version %d\n",
                   where.c_str(), outcome.result, outcome.seconds, report.requests, report.misdeeds, report.version);
    }

    if (outcome.seconds > bound) {
      out.violations.push_back(where + "took " + std::to_string(outcome.seconds) + " s, more than the bound of " +
                               std::to_string(bound) + " s");
    }
    const int request_bound = RequestBound(plan, setup, bound_size);
    if (report.requests > request_bound) {
      out.violations.push_back(where + "asked " + std::to_string(report.requests) + " requests, more than " +
                               std::to_string(request_bound));
    }
    if (!outcome.killed && std::string(ravud::GetResultString(outcome.result)) == "UNKNOWN") {
      out.violations.push_back(where + "ended with " + std::to_string(outcome.result) + ", which is no result");
    }
    if (outcome.result == ravud::SUCCESSED) {
      // A file the caller named by its hash is the one asked for, even when
      // a request the client had already given up on made the server change
      // it afterwards.
      const std::string got = ReadFile(request.target);
      const bool named_by_hash = setup.hash == HashGiven::kSha256 || setup.hash == HashGiven::kMd5;
      if (got != after && !(named_by_hash && got == first)) {
        out.violations.push_back(where + "SUCCESSED, but the target (" + Describe(got) +
                                 ") is not the file served at the end (" + Describe(after) + "), " +
                                 FirstDifference(got, after));
      }
    } else if (outcome.killed && had_target && ReadFile(request.target) != target_before &&
               ReadFile(request.target) != after) {
      // Killed, it may have finished just before: the old target or the
      // whole new file, nothing in between.
      out.violations.push_back(where + "was killed and left a target that is neither the old one nor the file");
    } else if (!outcome.killed && had_target && ReadFile(request.target) != target_before) {
      out.violations.push_back(where + "failed (" + std::to_string(outcome.result) +
                               ") and changed the existing target");
    }
    // Without a length from HEAD the client plans no size; a gzip-encoded
    // answer (random bytes grow a little) is then the most it may keep.
    const bool size_announced = plan.head == HeadHabit::kHonest || plan.head == HeadHabit::kWrongLength;
    // Integer arithmetic: for 490107 bytes without an announced size the limit is 490107 + 490 +
    // 64 = 490661. The 64 leaves room for files under 1000 bytes, where the division gives 0.
    const int64_t limit = size_announced ? largest : largest + largest / 1000 + 64;
    if (watch.largest() > limit) {
      out.violations.push_back(where + "wrote " + std::to_string(watch.largest()) +
                               " bytes into the temporary file, past the planned size of at most " + std::to_string(limit) +
                               " (sizes seen: " + watch.History() + ")");
    }
    if (setup.credential != Credential::kNone) {
      for (const auto& leak : report.leaks) out.violations.push_back(where + "credential reached another host: " + leak);
    }
    if (verbose) {
      std::fprintf(stderr, "-- server log of %s\n%s", where.c_str(), ReadFile(log).c_str());
    }
  }
  return out;
}

}  // namespace harness
