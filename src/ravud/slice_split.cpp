// Moving ranges between connections: a connection with nothing left to fetch
// takes over half of the slice that would otherwise finish last, and a
// transfer that stands still while others move gives its range up.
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
// Work due sooner than this is left alone, and sooner than two first-byte
// times of a request: the new request would not get going before it ends.
constexpr int64_t kMinSplitGainMs = 100;
// A request still unanswered after this long (and six first-byte times: a new
// connection costs more round trips than the one that set the measure),
// while other transfers receive, waits for a connection the server does not
// serve yet; one that fell silent after its answer for this long has stalled.
constexpr int64_t kUnservedMs = 500;
constexpr int64_t kSilentMs = 2000;
}  // namespace

std::shared_ptr<Slice> SliceManager::addSliceAfter(const std::shared_ptr<Slice>& at,
                                                   int64_t begin, int64_t end) {
  int32_t index = 0;
  for (const auto& s : slices_) index = std::max(index, s->index());
  auto taker = std::make_shared<Slice>(index + 1, begin, end, 0, self_.lock());
  std::lock_guard lock(slices_mutex_);
  slices_.insert(std::next(std::find(slices_.begin(), slices_.end(), at)), taker);
  return taker;
}

std::shared_ptr<Slice> SliceManager::splitSlowest() {
  if (file_size_.load() <= 0) return nullptr;
  // The index read back holds no more than this (slice_manager.h).
  if (static_cast<int64_t>(slices_.size()) >= kMaxIndexSlices) return nullptr;
  const int64_t min_gain_ms = std::max(kMinSplitGainMs, 2 * typicalFirstByteMs());
  std::shared_ptr<Slice> slowest;
  double slowest_ms = 0;
  for (const auto& slice : slices_) {
    if (slice->status() != SLICE_DOWNLOADING || slice->end() == -1) continue;
    const int64_t elapsed = slice->transferMs();
    if (elapsed < kMinMeasureMs) continue;
    const int64_t remaining = slice->length() - slice->capacity() - slice->buffered();
    if (remaining / 2 < kMinSplitBytes) continue;
    // An unanswered request gives up its whole range (releaseStalled).
    if (!slice->answered()) continue;
    const int64_t got = slice->transferBytes();
    // A transfer that has stored nothing yet may have stalled outright.
    const double own_ms = got > 0 ? static_cast<double>(remaining) * elapsed / got
                                  : std::numeric_limits<double>::infinity();
    // Even when every connection runs at the same speed, the idle one
    // shares the slice that ends last: all connections stay busy to the end.
    if (own_ms <= static_cast<double>(min_gain_ms)) continue;
    if (own_ms > slowest_ms) {
      slowest_ms = own_ms;
      slowest = slice;
    }
  }
  if (!slowest) return nullptr;

  const int64_t next = slowest->begin() + slowest->capacity() + slowest->buffered();
  const int64_t old_end = slowest->end();
  const int64_t mid = next + (old_end - next + 1) / 2 - 1;
  if (!slowest->shortenTo(mid)) return nullptr;
  auto taker = addSliceAfter(slowest, mid + 1, old_end);
  OutputVerbose(options_, "Slice<%d> split at %lld: slice<%d> takes %lld-%lld.\n",
                slowest->index(), static_cast<long long>(mid + 1), taker->index(),
                static_cast<long long>(mid + 1), static_cast<long long>(old_end));
  return taker;
}

SliceManager::Released SliceManager::releaseStalled(CURLM* multi) {
  Released released;
  const int64_t first_byte = typicalFirstByteMs();
  const int64_t unserved_ms = std::max(kUnservedMs, 6 * first_byte);
  const int64_t silent_ms = std::max(kSilentMs, 6 * first_byte);
  // Copied: a silent slice adds its taker to the list.
  const std::list<std::shared_ptr<Slice>> running = slices_;
  for (const auto& slice : running) {
    if (slice->status() != SLICE_DOWNLOADING || slice->handle() == nullptr || slice->paused()) {
      continue;
    }
    const int64_t quiet = slice->quietMs();
    const bool answered = slice->answered();
    if (quiet < (answered ? silent_ms : unserved_ms)) continue;
    // Others received while this one stood still; when nothing moves at
    // all, the low-speed rule decides.
    if (last_data_ms_.load() <= slice->activeMs()) continue;
    if (!answered) {
      // The server has not taken the request up: the slice waits, whole,
      // for the next free connection. The request is closed, so no byte of
      // it can arrive later.
      OutputVerbose(options_, "Slice<%d> got no answer in %lld ms: its range waits for another connection.\n",
                    slice->index(), static_cast<long long>(quiet));
      slice->setStatus(SLICE_IDLE);
      slice->stopTransfer(multi);
      ++released.unserved;
      continue;
    }
    // Cut off like a split transfer: its answer is judged as one that did
    // not reach its end.
    slice->endResponse(false);
    const int64_t next = slice->begin() + slice->capacity() + slice->buffered();
    const int64_t old_end = slice->end();
    if (slice->rejected() || slice->transferBytes() == 0 || old_end == -1 || next > old_end ||
        !slice->shortenTo(next - 1)) {
      // Nothing of it can be kept (or an open-ended slice has no range to
      // hand on): a failed attempt, fetched again within the slice's tries.
      OutputVerbose(options_, "Slice<%d> silent for %lld ms: fetched again.\n", slice->index(),
                    static_cast<long long>(quiet));
      slice->setStatus(SLICE_FAILED);
      slice->addFailure();
      slice->stopTransfer(multi);
      ++released.silent;
      continue;
    }
    // What the silent answer stored is its own and proven; the rest is asked
    // for anew, and the silent request is closed.
    slice->setStatus(SLICE_COMPLETED);
    slice->stopTransfer(multi);
    auto taker = addSliceAfter(slice, next, old_end);
    OutputVerbose(options_, "Slice<%d> silent for %lld ms: slice<%d> takes %lld-%lld.\n",
                  slice->index(), static_cast<long long>(quiet), taker->index(),
                  static_cast<long long>(next), static_cast<long long>(old_end));
    ++released.silent;
  }
  return released;
}

}  // namespace ravud
