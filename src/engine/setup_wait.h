#pragma once
// Waiting for a component's setup program. There is no time limit: a setup
// may rightly take long (it installs drivers, a virtual machine). So that a
// headless run does not look hung, the wait is told about once it passes a
// minute and every few minutes after.

#include <chrono>
#include <functional>
#include <future>

#include "sysinfo/run_process.h"

namespace velmora::engine {

struct WaitSchedule {
  std::chrono::milliseconds first{std::chrono::minutes(1)};
  std::chrono::milliseconds every{std::chrono::minutes(5)};
};

// Waits until `running` is ready and returns its outcome; `still_waiting`
// gets the time waited so far at `first` and then every `every`.
sysinfo::RunOutcome WaitForSetup(std::future<sysinfo::RunOutcome>& running, const WaitSchedule& schedule,
                                 const std::function<void(std::chrono::seconds waited)>& still_waiting);

}  // namespace velmora::engine
