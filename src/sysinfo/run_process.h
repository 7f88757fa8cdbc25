#pragma once
// The one way the installer starts another program or opens a web page.

#include <cstdint>
#include <string_view>

namespace velmora::sysinfo {

// file: program, document or URL; parameters: a Windows command line;
// working_folder: Windows form, "" for none. Returns the exit code when waiting,
// 0 when started without waiting, or the system error code when it cannot start.
uint32_t RunProcess(std::wstring_view file, std::wstring_view parameters, bool wait,
                    std::wstring_view working_folder);

// As RunProcess; `started` false means `code` is the system error code of a
// program that could not be started.
struct RunOutcome {
  uint32_t code = 0;
  bool started = false;
};
RunOutcome RunProcessChecked(std::wstring_view file, std::wstring_view parameters, bool wait,
                             std::wstring_view working_folder);

}  // namespace velmora::sysinfo
