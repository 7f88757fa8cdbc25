// The part of the temporary file, from its start, that no transfer will
// touch again: the host may hash it while the rest downloads.
#include "ravud/slice_manager.h"

namespace ravud {

void SliceManager::setPlanNumber(int64_t plan) {
  plan_ = plan;
  reported_prefix_ = 0;
  if (options_->prefix_functor) options_->prefix_functor(plan_, 0);
}

void SliceManager::reportPrefix() {
  if (!options_->prefix_functor) return;
  // Completed slices in file order, each flushed (their transfer has
  // stopped) and starting where the one before ends.
  int64_t prefix = 0;
  for (const auto& slice : slices_) {
    if (slice->begin() != prefix || slice->status() != SLICE_COMPLETED || slice->end() == -1 ||
        slice->buffered() != 0 || slice->capacity() != slice->length() || slice->handle()) {
      break;
    }
    prefix = slice->end() + 1;
  }
  if (prefix <= reported_prefix_) return;
  reported_prefix_ = prefix;
  options_->prefix_functor(plan_, prefix);
}

}  // namespace ravud
