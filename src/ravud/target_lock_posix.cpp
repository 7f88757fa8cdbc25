#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ravud/target_lock.h"

namespace ravud {

TargetLock::~TargetLock() { release(); }

bool TargetLock::acquire(const std::string& path, int& error) {
  release();
  error = 0;
  std::error_code ec;
  const std::filesystem::path host(path);
  if (host.has_parent_path()) std::filesystem::create_directories(host.parent_path(), ec);
  // The holder removes the file when it is done; a process that locked the
  // removed file must not count as the holder, so the lock is taken only on
  // the file that is still at `path`.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = errno;
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      handle_ = fd;
      path_ = path;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void TargetLock::release() {
  if (handle_ == -1) return;
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  path_.clear();
}

}  // namespace ravud
