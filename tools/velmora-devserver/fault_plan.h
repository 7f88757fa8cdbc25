#pragma once
// What a hostile file server does, drawn from one seed: the server's standing
// habits (FaultPlan: how it answers HEAD, ranges, validators, redirects, how
// the file changes) and, per request, one misdeed (RequestFault). The same
// seed always gives the same plan; a request's misdeed depends on the seed
// and on the request itself (method, path, Range, and how often that very
// request came before), so a replay meets the same server even when the
// client's connections come in another order.

#include <cstdint>
#include <string>

// splitmix64: small, fast and good enough to spread seeds.
class FaultRandom {
 public:
  explicit FaultRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [low, high].
  int64_t Between(int64_t low, int64_t high);
  // True with the given chance in percent.
  bool Percent(int percent);

 private:
  uint64_t state_;
};

enum class HeadHabit { kHonest, kAbsent, kRefused, kWrongLength, kNoLength };
enum class RangeHabit { kHonoured, kIgnored, kRefusedByHeader };
enum class BodyHabit { kLength, kChunked };
// How the file differs from its previous version.
enum class FileChange { kNone, kGrow, kShrink, kSameSize };

struct FaultPlan {
  uint64_t seed = 0;
  int64_t size = 0;  // of the first version
  HeadHabit head = HeadHabit::kHonest;
  int64_t head_length = 0;  // what a kWrongLength HEAD announces
  RangeHabit ranges = RangeHabit::kHonoured;
  bool strong_etag = false;
  bool weak_etag = false;
  bool last_modified = false;
  int redirect_hops = 0;   // 302s before the file
  int cross_host_hop = 0;  // hop (1-based) whose Location names the other host; 0 none
  BodyHabit body = BodyHabit::kLength;
  int64_t rate = 0;  // bytes per second of every body; 0 for as fast as it goes
  int fault_percent = 0;   // chance of a misdeed per request
  int fault_budget = 0;    // misdeeds per run at most
  int change_at_get = 0;   // the file changes before this GET of a run (1-based); 0 never
  FileChange mid_change = FileChange::kNone;
  FileChange run_change = FileChange::kNone;  // when the next run begins

  // One line per habit, for a person replaying the seed.
  std::string Describe() const;
};

enum class Misdeed {
  kNone,
  kDrop,            // closes the connection after some of the body
  kStall,           // headers and some bytes, then silence, then a close
  kTrickle,         // the first bytes very slowly, then the rest
  kShortClean,      // announces a range, sends fewer bytes with a matching length
  kLong,            // no length, more bytes than asked, then a close
  kWrongRange,      // 206 for another range than the one asked
  kWrongTotal,      // 206 whose Content-Range names another total
  kUnaskedPartial,  // 206 to a request without Range
  kIgnoreRange,     // 200 with the whole file although ranges are honoured
  kGzip,            // a 200 sent gzip-encoded without being asked
};

struct RequestFault {
  Misdeed misdeed = Misdeed::kNone;
  int64_t amount = 0;  // bytes: where to drop or stall, how many to add or shift
};

const char* MisdeedName(Misdeed misdeed);

FaultPlan DrawFaultPlan(uint64_t seed);

// The misdeed for one request; `occurrence` counts earlier identical requests
// of this run.
RequestFault DrawRequestFault(const FaultPlan& plan, int run, const std::string& method,
                              const std::string& path, const std::string& range, int occurrence);

// The bytes of the first version.
std::string FirstVersion(const FaultPlan& plan);
// The next version of `bytes` by `change`; `version` is the new version's number.
std::string ChangeFile(const FaultPlan& plan, const std::string& bytes, FileChange change, int version);
