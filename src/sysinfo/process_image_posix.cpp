// On Linux the platform layer reads /proc/PID/exe and maps it back through
// the prefix's drives.

#include <unistd.h>

#include "platform/process.h"
#include "sysinfo/process_image.h"

namespace velmora::sysinfo {

std::wstring GetProcessImagePath(uint32_t pid) {
  return platform::GetProcessImagePath(static_cast<pid_t>(pid));
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace velmora::sysinfo
