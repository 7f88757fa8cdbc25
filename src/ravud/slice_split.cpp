// Tail splitting: a connection with nothing left to fetch takes over half of
// the slice that would otherwise finish last.
#include <algorithm>
#include <limits>

#include "ravud/slice_manager.h"
#include "ravud/verbose.h"

namespace ravud {

namespace {
// Neither half of a split is smaller than this: a new request costs a round
// trip, and on a fast flow a small half is over before it could pay off.
constexpr int64_t kMinSplitBytes = 256 * 1024;
// A transfer's speed is judged only after it has run this long.
constexpr int64_t kMinMeasureMs = 300;
// A slice whose remaining work is due within this time is left alone.
constexpr int64_t kLastSecondMs = 1000;
// "Clearly slower": its remaining bytes take this many times longer at its
// own speed than at the average speed of a connection.
constexpr double kSlowFactor = 1.5;
}  // namespace

std::shared_ptr<Slice> SliceManager::splitSlowest() {
  if (file_size_.load() <= 0) return nullptr;
  // The average speed of one connection: every byte fetched so far, over the
  // time all transfers (ended and running) took for them.
  int64_t bytes = ended_bytes_.load();
  int64_t ms = ended_ms_.load();
  for (const auto& slice : slices_) {
    if (slice->status() != SLICE_DOWNLOADING) continue;
    bytes += slice->transferBytes();
    ms += slice->transferMs();
  }
  if (bytes <= 0 || ms <= 0) return nullptr;
  const double average = static_cast<double>(bytes) / static_cast<double>(ms);  // bytes per ms

  std::list<std::shared_ptr<Slice>>::iterator slowest = slices_.end();
  double slowest_ms = 0;
  for (auto it = slices_.begin(); it != slices_.end(); ++it) {
    const auto& slice = *it;
    if (slice->status() != SLICE_DOWNLOADING || slice->end() == -1) continue;
    const int64_t elapsed = slice->transferMs();
    if (elapsed < kMinMeasureMs) continue;
    const int64_t remaining = slice->length() - slice->capacity() - slice->buffered();
    if (remaining / 2 < kMinSplitBytes) continue;
    const int64_t got = slice->transferBytes();
    // A transfer that has stored nothing yet may have stalled outright.
    const double own_ms = got > 0 ? static_cast<double>(remaining) * elapsed / got
                                  : std::numeric_limits<double>::infinity();
    if (own_ms <= kLastSecondMs) continue;
    if (own_ms <= kSlowFactor * static_cast<double>(remaining) / average) continue;
    if (own_ms > slowest_ms) {
      slowest_ms = own_ms;
      slowest = it;
    }
  }
  if (slowest == slices_.end()) return nullptr;

  const auto& slice = *slowest;
  const int64_t next = slice->begin() + slice->capacity() + slice->buffered();
  const int64_t old_end = slice->end();
  const int64_t mid = next + (old_end - next + 1) / 2 - 1;
  if (!slice->shortenTo(mid)) return nullptr;
  int32_t index = 0;
  for (const auto& s : slices_) index = std::max(index, s->index());
  auto taker = std::make_shared<Slice>(index + 1, mid + 1, old_end, 0, self_.lock());
  {
    std::lock_guard lock(slices_mutex_);
    slices_.insert(std::next(slowest), taker);
  }
  OutputVerbose(options_, "Slice<%d> split at %lld: slice<%d> takes %lld-%lld.\n", slice->index(),
                static_cast<long long>(mid + 1), taker->index(), static_cast<long long>(mid + 1),
                static_cast<long long>(old_end));
  return taker;
}

}  // namespace ravud
