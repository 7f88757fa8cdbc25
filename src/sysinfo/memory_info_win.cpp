// Memory facts on Windows: the RAM fitted as the firmware tables list it, and
// the physical memory the system manages.

#include "sysinfo/system_info.h"

#include <windows.h>

namespace velmora::sysinfo {

uint64_t InstalledMemoryKiB() {
  ULONGLONG kib = 0;
  if (!GetPhysicallyInstalledSystemMemory(&kib)) return 0;
  return kib;
}

uint64_t TotalPhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace velmora::sysinfo
