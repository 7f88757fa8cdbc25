#include "platform/held_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::platform {

HeldFile::~HeldFile() { Close(); }

bool HeldFile::Open(const std::filesystem::path& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  handle_ = fd;
  error_ = 0;
  return true;
}

void HeldFile::Close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

int64_t HeldFile::ReadAt(uint64_t offset, void* data, size_t size) const {
  if (handle_ == -1) return -1;
  ssize_t got;
  do {
    got = ::pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace velmora::platform
