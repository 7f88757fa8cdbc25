#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ravud/target_file.h"

namespace ravud {

bool CreateFixedSizeFile(const std::string& path, int64_t size) {
  if (size < 0) size = 0;
  std::filesystem::path host(path);
  if (host.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    if (ec) return false;
  }
  // Never through a link planted at the path: its target is not ours.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (!ok && size > 0) {
    // Fallback: write the last byte so the file measures `size`.
    const char zero = 0;
    struct stat st {};
    ok = ::pwrite(fd, &zero, 1, static_cast<off_t>(size - 1)) == 1 && ::fstat(fd, &st) == 0 &&
         st.st_size == size;
  }
  ::close(fd);
  return ok;
}

bool TargetFile::openLocked() {
  pos_ = 0;
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Only a plain file of our own: a hard link would let the download write
  // into a file that also lives elsewhere.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

int64_t TargetFile::size() {
  std::lock_guard lock(mutex_);
  struct stat st {};
  if (handle_ != -1) {
    return ::fstat(static_cast<int>(handle_), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  return ::stat(path_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t TargetFile::write(int64_t offset, const void* data, int64_t length) {
  std::lock_guard lock(mutex_);
  if (handle_ == -1 || data == nullptr || length <= 0 || offset < 0) return 0;
  // pwrite goes straight to the kernel: nothing is left in a user buffer.
  const auto* p = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(static_cast<int>(handle_), p + done, static_cast<size_t>(length - done),
                         static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSPC) disk_full_ = true;
    if (n <= 0) break;
    done += n;
  }
  pos_ = offset + done;
  return done;
}

void TargetFile::close() {
  std::lock_guard lock(mutex_);
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace ravud
