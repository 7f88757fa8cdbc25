/*
 * Answers disk-space and write-access questions on POSIX systems from errno values, stat and a
 * short-lived probe file.
 */
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/disk_space.h"

namespace velmora::engine {

int32_t DiskFullCode() { return ENOSPC; }

bool IsDiskFullCode(int64_t code) { return code == ENOSPC; }

uint64_t AllocatedBytes(const std::filesystem::path& file) {
  struct stat st {};
  // A file that cannot be examined counts as holding no room.
  if (stat(file.c_str(), &st) != 0) return 0;
  // st_blocks counts 512-byte units whatever the file system's block size.
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

uint32_t FolderWriteError(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".velmora-write-check";
  // Creating a real file tests permissions and read-only mounts together; O_TRUNC accepts a probe
  // left behind earlier.
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return static_cast<uint32_t>(errno);
  close(fd);
  unlink(probe.c_str());
  return 0;
}

}  // namespace velmora::engine
