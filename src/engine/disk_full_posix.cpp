#include <cerrno>

#include <sys/stat.h>

#include "engine/disk_space.h"

namespace velmora::engine {

int32_t DiskFullCode() { return ENOSPC; }

bool IsDiskFullCode(int64_t code) { return code == ENOSPC; }

uint64_t AllocatedBytes(const std::filesystem::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return 0;
  // st_blocks counts 512-byte units whatever the file system's block size.
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

}  // namespace velmora::engine
