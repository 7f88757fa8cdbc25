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
  // into a file that also lives elsewhere, and a file another user made (to
  // be resumed by a later run) could hold anything.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != ::geteuid()) {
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

int64_t TargetFile::readAt(int64_t offset, void* data, int64_t length) {
  std::lock_guard lock(mutex_);
  if (handle_ == -1 || data == nullptr || length < 0 || offset < 0) return -1;
  while (true) {
    const ssize_t n = ::pread(static_cast<int>(handle_), data, static_cast<size_t>(length),
                              static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

TargetFile::Move TargetFile::moveTo(const std::string& target, int64_t expected_size, int& error) {
  std::lock_guard lock(mutex_);
  error = 0;
  if (handle_ == -1) {
    error = EBADF;
    return Move::kFailed;
  }
  struct stat held {};
  if (::fstat(static_cast<int>(handle_), &held) != 0) {
    error = errno;
    return Move::kFailed;
  }
  const auto is_held = [&held](const std::string& path) {
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  };
  if (static_cast<int64_t>(held.st_size) != expected_size || !is_held(path_)) return Move::kNotOurs;
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    error = errno;
    return Move::kFailed;
  }
  // Linux cannot rename by descriptor: the name may have been swapped
  // between the look above and the rename. Then what the rename moved is not
  // ours, and it does not stay at the target.
  if (!is_held(target)) {
    ::unlink(target.c_str());
    return Move::kNotOurs;
  }
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  return Move::kMoved;
}

void TargetFile::close() {
  std::lock_guard lock(mutex_);
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace ravud
