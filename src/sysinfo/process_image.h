#pragma once
// The executable file of a running process.

#include <cstdint>
#include <string>

namespace velmora::sysinfo {

// The Windows path of the executable of process `pid` ("" when the process
// cannot be opened or does not answer).
std::wstring GetProcessImagePath(uint32_t pid);

// This process's id.
uint32_t CurrentProcessId();

}  // namespace velmora::sysinfo
