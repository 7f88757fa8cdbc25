#include <cerrno>

#include "engine/disk_space.h"

namespace velmora::engine {

int32_t DiskFullCode() { return ENOSPC; }

bool IsDiskFullCode(int64_t code) { return code == ENOSPC; }

}  // namespace velmora::engine
