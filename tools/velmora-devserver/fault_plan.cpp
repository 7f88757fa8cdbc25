/*
 * Turns one seed into a server's habits, a misdeed for each request and the bytes of every file
 * version. DrawFaultPlan takes its draws one after another from a single FaultRandom, so adding,
 * removing or reordering a draw there changes what the same seed means from that point on.
 * DrawRequestFault, FirstVersion and ChangeFile each start a generator of their own from
 * plan.seed, so their results don't depend on the order in which they are called.
 */
#include "fault_plan.h"

#include <algorithm>

// The state moves by a fixed odd step and the mixing works on a copy, so the sequence runs through
// all 2^64 states before it repeats.
uint64_t FaultRandom::Next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// An empty or one-value interval returns low without a draw, so the bounds decide whether the
// sequence advances. Both ends are possible: Between(2, 3) takes Next() % 2 and gives 2 or 3.
int64_t FaultRandom::Between(int64_t low, int64_t high) {
  if (high <= low) return low;
  return low + static_cast<int64_t>(Next() % static_cast<uint64_t>(high - low + 1));
}

// The draw is 0 to 99, so 0 is never true, 100 always is, and 15 is true for 0 to 14. Even a
// certain answer uses up a draw.
bool FaultRandom::Percent(int percent) { return Between(0, 99) < percent; }

namespace {

// Weights are relative and need not add up to 100. The draw walks the list, subtracting each
// weight it passes: with weights 3, 4, 20 and a draw of 5, the first is passed, 2 is left, and the
// second wins.
template <typename T>
T Pick(FaultRandom& random, std::initializer_list<std::pair<int, T>> weighted) {
  int total = 0;
  for (const auto& [weight, value] : weighted) total += weight;
  int64_t at = random.Between(0, total - 1);
  for (const auto& [weight, value] : weighted) {
    if (at < weight) return value;
    at -= weight;
  }
  return weighted.begin()->second;
}

const char* HeadName(HeadHabit h) {
  switch (h) {
    case HeadHabit::kHonest: return "honest";
    case HeadHabit::kAbsent: return "absent (closed without an answer)";
    case HeadHabit::kRefused: return "405";
    case HeadHabit::kWrongLength: return "wrong length";
    case HeadHabit::kNoLength: return "no length";
  }
  return "?";
}

const char* ChangeName(FileChange c) {
  switch (c) {
    case FileChange::kNone: return "none";
    case FileChange::kGrow: return "grows";
    case FileChange::kShrink: return "shrinks";
    case FileChange::kSameSize: return "changes, same size";
  }
  return "?";
}

}  // namespace

const char* MisdeedName(Misdeed m) {
  switch (m) {
    case Misdeed::kNone: return "none";
    case Misdeed::kDrop: return "drop";
    case Misdeed::kStall: return "stall";
    case Misdeed::kTrickle: return "trickle";
    case Misdeed::kShortClean: return "short";
    case Misdeed::kLong: return "long";
    case Misdeed::kWrongRange: return "wrong-range";
    case Misdeed::kWrongTotal: return "wrong-total";
    case Misdeed::kUnaskedPartial: return "206-unasked";
    case Misdeed::kIgnoreRange: return "ignore-range";
    case Misdeed::kGzip: return "gzip";
  }
  return "?";
}

std::string FaultPlan::Describe() const {
  std::string d;
  d += "size " + std::to_string(size) + "\n";
  d += std::string("HEAD ") + HeadName(head);
  if (head == HeadHabit::kWrongLength) d += ": " + std::to_string(head_length);
  d += "\n";
  d += std::string("ranges ") +
       (ranges == RangeHabit::kHonoured ? "honoured"
        : ranges == RangeHabit::kIgnored ? "ignored"
                                          : "refused (Accept-Ranges: none)") +
       "\n";
  d += std::string("validators") + (strong_etag ? " strong-etag" : "") + (weak_etag ? " weak-etag" : "") +
       (last_modified ? " last-modified" : "") +
       (!strong_etag && !weak_etag && !last_modified ? " none" : "") + "\n";
  d += "redirects " + std::to_string(redirect_hops);
  if (cross_host_hop > 0) d += ", hop " + std::to_string(cross_host_hop) + " to the other host";
  d += "\n";
  d += std::string("bodies ") + (body == BodyHabit::kChunked ? "chunked" : "with length");
  if (rate > 0) d += ", " + std::to_string(rate) + " B/s";
  d += "\n";
  d += "misdeeds " + std::to_string(fault_percent) + "% of requests, at most " +
       std::to_string(fault_budget) + " per run\n";
  d += std::string("file mid-run: ") + ChangeName(mid_change);
  if (mid_change != FileChange::kNone) d += " before GET " + std::to_string(change_at_get);
  d += std::string("; next run: ") + ChangeName(run_change) + "\n";
  return d;
}

FaultPlan DrawFaultPlan(uint64_t seed) {
  // The odd multiplier sets neighbouring seeds far apart; seed 0 starts from state 1.
  FaultRandom r(seed * 0x2545f4914f6cdd1dULL + 1);
  FaultPlan p;
  p.seed = seed;
  // The values in the braces are computed from left to right before Pick draws, so all three
  // Between calls run whichever size wins: four draws in every case.
  p.size = Pick<int64_t>(r, {{3, 0}, {4, 1}, {20, r.Between(2, 4096)}, {50, r.Between(4097, 300000)},
                             {23, r.Between(300001, 1200000)}});
  p.head = Pick<HeadHabit>(r, {{55, HeadHabit::kHonest}, {8, HeadHabit::kAbsent}, {10, HeadHabit::kRefused},
                    {14, HeadHabit::kWrongLength}, {13, HeadHabit::kNoLength}});
  // Drawn whatever the HEAD habit is. The longer variant costs one draw more than the half-size
  // one.
  p.head_length = r.Percent(50) ? p.size / 2 : p.size + r.Between(1, 5000);
  p.ranges = Pick<RangeHabit>(r, {{70, RangeHabit::kHonoured}, {15, RangeHabit::kIgnored},
                      {15, RangeHabit::kRefusedByHeader}});
  // 0 is no validator, 1 a strong ETag, 2 a weak one with a date half of the time, 3 a date alone,
  // 4 a strong ETag with a date. The extra Percent draw happens just for 2.
  const int validators = static_cast<int>(r.Between(0, 4));
  p.strong_etag = validators == 1 || validators == 4;
  p.weak_etag = validators == 2;
  p.last_modified = validators == 3 || validators == 4 || (validators == 2 && r.Percent(50));
  p.redirect_hops = Pick<int>(r, {{60, 0}, {20, 1}, {20, static_cast<int>(r.Between(2, 3))}});
  if (p.redirect_hops > 0 && r.Percent(40)) {
    p.cross_host_hop = static_cast<int>(r.Between(1, p.redirect_hops));
  }
  p.body = r.Percent(20) ? BodyHabit::kChunked : BodyHabit::kLength;
  p.fault_percent = Pick<int>(r, {{25, 0}, {35, 15}, {25, 35}, {15, 70}});
  p.fault_budget = static_cast<int>(r.Between(1, 6));
  // A file that changes with nothing to tell it by (same size, no
  // validator) cannot be caught by any client: such plans leave it alone.
  const bool has_validator = p.strong_etag || p.weak_etag || p.last_modified;
  // Grow is the fallback for changes that would not work: a same-size change without a validator,
  // and a shrink of a file under two bytes, since ChangeFile keeps at least one byte.
  auto draw_change = [&](int percent) {
    if (!r.Percent(percent)) return FileChange::kNone;
    FileChange c = Pick<FileChange>(r, {{1, FileChange::kGrow}, {1, FileChange::kShrink}, {1, FileChange::kSameSize}});
    if (c == FileChange::kSameSize && !has_validator) c = FileChange::kGrow;
    if (c == FileChange::kShrink && p.size < 2) c = FileChange::kGrow;
    return c;
  };
  p.mid_change = draw_change(20);
  p.change_at_get = p.mid_change == FileChange::kNone ? 0 : static_cast<int>(r.Between(1, 4));
  p.run_change = draw_change(35);
  // A slow server, so that a stop or a killed client lands mid-file.
  if (r.Percent(20)) p.rate = r.Between(300000, 1000000);
  return p;
}

RequestFault DrawRequestFault(const FaultPlan& plan, int run, const std::string& method,
                              const std::string& path, const std::string& range, int occurrence) {
  // FNV-1a over the request: the same on every platform and library.
  uint64_t key = 0xcbf29ce484222325ULL;
  // The run and the occurrence are part of the key, so the same request draws afresh when repeated
  // or in another run. The unsigned cast keeps bytes from 0x80 up the same where char is signed.
  for (char c : method + " " + path + " " + range + " " + std::to_string(run) + " " + std::to_string(occurrence)) {
    key = (key ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  FaultRandom r(plan.seed ^ (key * 0x9e3779b97f4a7c15ULL));
  RequestFault f;
  // A plan with 0 percent always leaves here with kNone. The plan's fault_budget is not applied in
  // this function.
  if (!r.Percent(plan.fault_percent)) return f;
  // These weights add up to 92, so a drop has 14 chances in 92, about 15 percent of the misdeeds.
  f.misdeed = Pick<Misdeed>(r, {{14, Misdeed::kDrop}, {6, Misdeed::kStall}, {6, Misdeed::kTrickle},
                       {10, Misdeed::kShortClean}, {10, Misdeed::kLong}, {10, Misdeed::kWrongRange},
                       {10, Misdeed::kWrongTotal}, {10, Misdeed::kUnaskedPartial},
                       {8, Misdeed::kIgnoreRange}, {8, Misdeed::kGzip}});
  // Anything from 1 byte to 1 MiB, drawn without regard to the file's size, so it can exceed a
  // small file.
  f.amount = r.Between(1, 1 << 20);
  return f;
}

std::string FirstVersion(const FaultPlan& plan) {
  std::string bytes(static_cast<size_t>(plan.size), '\0');
  FaultRandom r(plan.seed ^ 0x5eed5eed5eed5eedULL);
  // Each draw fills eight bytes, lowest first, which gives the same file on any byte order. A
  // 10-byte file takes two draws and uses two bytes of the second.
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const uint64_t v = r.Next();
    for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
  }
  return bytes;
}

// The version is part of the seed, so successive changes differ as long as each gets its own
// number. The work is done on a copy and `bytes` stays as it was.
std::string ChangeFile(const FaultPlan& plan, const std::string& bytes, FileChange change, int version) {
  FaultRandom r(plan.seed ^ (0xc0ffeeULL * static_cast<uint64_t>(version)));
  std::string next = bytes;
  switch (change) {
    case FileChange::kNone:
      break;
    case FileChange::kGrow: {
      // Growth only appends, so the old version remains a prefix of the new one.
      const int64_t more = r.Between(1, 70000);
      for (int64_t i = 0; i < more; ++i) next.push_back(static_cast<char>(r.Next()));
      break;
    }
    case FileChange::kShrink:
      next.resize(static_cast<size_t>(r.Between(1, std::max<int64_t>(1, static_cast<int64_t>(bytes.size()) - 1))));
      break;
    case FileChange::kSameSize: {
      if (next.empty()) break;
      // A few bytes somewhere: a change a client can only see by its validators.
      const int64_t at = r.Between(0, static_cast<int64_t>(next.size()) - 1);
      // The stretch is clipped at the end of the file: in 10 bytes, a start at 7 leaves at most 3
      // to change. XOR with a nonzero value alters every byte it touches, so the new version is
      // sure to differ.
      const int64_t count = std::min<int64_t>(r.Between(1, 4096), static_cast<int64_t>(next.size()) - at);
      for (int64_t i = 0; i < count; ++i) next[static_cast<size_t>(at + i)] ^= static_cast<char>(0x5a);
      break;
    }
  }
  return next;
}
