/*
 * Hands both launch calls unchanged to the platform layer, which does the starting; the checked
 * form copies the code and the started flag into this namespace's RunOutcome, field by field.
 */
#include "sysinfo/run_process.h"

#include "platform/process.h"

namespace velmora::sysinfo {

uint32_t RunProcess(std::wstring_view file, std::wstring_view parameters, bool wait,
                    std::wstring_view working_folder) {
  return platform::ShellExecute(file, parameters, wait, working_folder);
}

RunOutcome RunProcessChecked(std::wstring_view file, std::wstring_view parameters, bool wait,
                             std::wstring_view working_folder) {
  const platform::ShellOutcome outcome =
      platform::ShellExecuteChecked(file, parameters, wait, working_folder);
  return {outcome.code, outcome.started};
}

}  // namespace velmora::sysinfo
