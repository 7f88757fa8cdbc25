/*
 * Blocks on a future and calls back at set marks until the result is there.
 */
#include "engine/setup_wait.h"

namespace velmora::engine {

sysinfo::RunOutcome WaitForSetup(std::future<sysinfo::RunOutcome>& running, const WaitSchedule& schedule,
                                 const std::function<void(std::chrono::seconds waited)>& still_waiting) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point next_notice = start + schedule.first;
  while (running.wait_until(next_notice) != std::future_status::ready) {
    still_waiting(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start));
    // Counted from the previous mark, not from now, so a slow callback does not shift later
    // notices: by default they fall at minutes 1, 6, 11.
    next_notice += schedule.every;
  }
  return running.get();
}

}  // namespace velmora::engine
