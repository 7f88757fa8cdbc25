// ravud-harness: runs seeds of the hostile development server against the
// downloader, the library in this process and the ravud-get program, and
// checks after every run what must hold whatever the server does (see
// seed_check.cpp). A seed that breaks a check is printed with the command
// that replays it.
//
//   ravud-harness [--first=N] [--count=N | --seed=N] [--target=library|program|both]
//                 [--program=PATH] [--jobs=N] [--verbose] [--list]
//
// --list prints every seed's results, one line per seed and face.
//
// Exit code 0 when every seed passed, 1 when one did not, 2 for a usage error.

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ravud/result.h"
#include "seed_check.h"
#include "support/run_tool.h"

namespace {

struct Settings {
  uint64_t first = 1;
  uint64_t count = 20;
  bool library = true;
  bool program = true;
  std::string program_path = HARNESS_RAVUD_GET;
  int jobs = 4;
  bool verbose = false;
  bool list = false;
};

bool Parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* flag) { return arg.substr(std::string(flag).size()); };
    if (arg.rfind("--first=", 0) == 0) {
      s.first = std::strtoull(value("--first=").c_str(), nullptr, 10);
    } else if (arg.rfind("--count=", 0) == 0) {
      s.count = std::strtoull(value("--count=").c_str(), nullptr, 10);
    } else if (arg.rfind("--seed=", 0) == 0) {
      s.first = std::strtoull(value("--seed=").c_str(), nullptr, 10);
      s.count = 1;
    } else if (arg == "--target=library" || arg == "--target=program" || arg == "--target=both") {
      s.library = arg != "--target=program";
      s.program = arg != "--target=library";
    } else if (arg.rfind("--program=", 0) == 0) {
      s.program_path = value("--program=");
    } else if (arg.rfind("--jobs=", 0) == 0) {
      s.jobs = std::max(1, std::atoi(value("--jobs=").c_str()));
    } else if (arg == "--verbose") {
      s.verbose = true;
    } else if (arg == "--list") {
      s.list = true;
    } else {
      std::fprintf(stderr, "ravud-harness: unknown argument %s\n", arg.c_str());
      return false;
    }
  }
  return s.count > 0;
}

struct Tally {
  std::mutex mutex;
  std::map<std::string, int> results;  // "library SUCCESSED" -> runs
  int runs = 0;
  int failed_seeds = 0;
};

std::string ResultName(const std::string& face, int result) {
  if (result == velmora::testing::kToolTimedOut) return face + " killed";
  const std::string name = ravud::GetResultString(result);
  return face + " " + (name == "UNKNOWN" ? "exit " + std::to_string(result) : name);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!Parse(argc, argv, settings)) return 2;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Tally tally;
  std::atomic<uint64_t> next{settings.first};
  const uint64_t end = settings.first + settings.count;

  auto one_face = [&](uint64_t seed, harness::Downloader& face) {
    harness::SeedOutcome outcome;
    try {
      outcome = harness::CheckSeed(seed, face, settings.verbose);
    } catch (const std::exception& e) {
      // The far end or a temporary folder could not be set up.
      outcome.violations.push_back(std::string("harness: ") + e.what());
    }
    std::lock_guard lock(tally.mutex);
    for (int r : outcome.results) ++tally.results[ResultName(face.name(), r)];
    tally.runs += static_cast<int>(outcome.results.size());
    if (settings.list) {
      std::printf("seed %llu %s:", static_cast<unsigned long long>(seed), face.name());
      for (int r : outcome.results) std::printf(" %s", ResultName("", r).c_str() + 1);
      std::printf("\n");
    }
    if (outcome.violations.empty()) return outcome.stuck;
    ++tally.failed_seeds;
    std::printf("seed %llu (%s):\n", static_cast<unsigned long long>(seed), face.name());
    for (const auto& v : outcome.violations) std::printf("  %s\n", v.c_str());
    std::printf("  replay: %s %llu %s\n", HARNESS_REPLAY, static_cast<unsigned long long>(seed), face.name());
    std::fflush(stdout);
    return outcome.stuck;
  };
  auto worker = [&] {
    for (uint64_t seed = next++; seed < end; seed = next++) {
      if (settings.library) {
        auto library = std::make_unique<harness::LibraryDownloader>();
        if (one_face(seed, *library)) {
          // A download that not even a stop ends: nothing after it can be trusted.
          library->Abandon();
          std::fflush(stdout);
          std::_Exit(1);
        }
      }
      if (settings.program) {
        harness::ProgramDownloader program(settings.program_path);
        one_face(seed, program);
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < settings.jobs; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();

  std::printf("%llu seeds (%llu..%llu), %d runs:", static_cast<unsigned long long>(settings.count),
              static_cast<unsigned long long>(settings.first), static_cast<unsigned long long>(end - 1), tally.runs);
  for (const auto& [name, n] : tally.results) std::printf(" %s %d;", name.c_str(), n);
  std::printf("\n%d seed runs broke a rule\n", tally.failed_seeds);
  curl_global_cleanup();
  return tally.failed_seeds == 0 ? 0 : 1;
}
