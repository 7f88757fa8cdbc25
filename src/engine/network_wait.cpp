/*
 * Pairs a timed wait with a stop flag that stays set once raised, so later waits return false at
 * once, and sorts failed transfers for retrying.
 */
#include "engine/network_wait.h"

namespace velmora::engine {

bool StoppableWait::Wait(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, d, [this] { return stopped_; });
}

void StoppableWait::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool IsNetworkFailure(bool network_error, int32_t status) {
  if (network_error) return true;
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

}  // namespace velmora::engine
