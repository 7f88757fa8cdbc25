#pragma once
// One seed against one face of the downloader: the hostile server of that
// seed, every run the client setup asks for, and after each run the checks
// that must hold whatever the server did.

#include <cstdint>
#include <string>
#include <vector>

#include "downloaders.h"

namespace harness {

struct SeedOutcome {
  std::vector<std::string> violations;
  std::vector<int> results;  // one per run
  bool stuck = false;        // the downloader could not be stopped: nothing may follow
};

SeedOutcome CheckSeed(uint64_t seed, Downloader& downloader, bool verbose);

}  // namespace harness
