#include <windows.h>

#include "engine/disk_space.h"

namespace velmora::engine {

int32_t DiskFullCode() { return ERROR_DISK_FULL; }

bool IsDiskFullCode(int64_t code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

}  // namespace velmora::engine
