#pragma once
// The monotonic tick count the windows time an install with: 100-ns units.

#include <chrono>
#include <cstdint>

namespace velmora::ui {

inline int64_t MonotonicTicks() {
  using Tick = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Tick>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whole seconds between two tick counts, rounded toward zero.
inline int64_t WholeSeconds(int64_t from_ticks, int64_t to_ticks) { return (to_ticks - from_ticks) / 10'000'000; }

}  // namespace velmora::ui
