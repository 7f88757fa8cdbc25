#include "ravud/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ravud/hash/hash_file.h"

namespace ravud {

bool CreateFixedSizeFile(const std::string& path, int64_t size) {
  if (size < 0) size = 0;
  std::filesystem::path host(path);
  if (host.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    if (ec) return false;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (ok) return true;
  }
  // Fallback: write the last byte so the file measures `size`.
  FILE* file = std::fopen(path.c_str(), "wb+");
  if (file == nullptr) return false;
  bool ok = true;
  if (size > 0) {
    ok = ::fseeko(file, static_cast<off_t>(size - 1), SEEK_SET) == 0 && std::fputc(0, file) != EOF;
  }
  ok = std::fclose(file) == 0 && ok;
  struct stat st {};
  return ok && ::stat(path.c_str(), &st) == 0 && st.st_size == size;
}

TargetFile::~TargetFile() { close(); }

bool TargetFile::openLocked() {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  pos_ = 0;
  return fd_ >= 0;
}

bool TargetFile::create(int64_t size) {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) return false;
  if (!CreateFixedSizeFile(path_, size)) return false;
  return openLocked();
}

bool TargetFile::open() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) return false;
  return openLocked();
}

int64_t TargetFile::size() {
  std::lock_guard lock(mutex_);
  struct stat st {};
  if (fd_ >= 0) return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  return ::stat(path_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t TargetFile::write(int64_t offset, const void* data, int64_t length) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || data == nullptr || length <= 0 || offset < 0) return 0;
  // pwrite goes straight to the kernel: nothing is left in a user buffer.
  const auto* p = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd_, p + done, static_cast<size_t>(length - done),
                         static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  pos_ = offset + done;
  return done;
}

void TargetFile::close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result TargetFile::hash(const Options* options, std::string& out, int32_t hash_type) {
  std::lock_guard lock(mutex_);
  int32_t type = hash_type >= 0 ? hash_type : (options != nullptr ? options->hash_type : MD5);
  // Every byte was written with pwrite, so reading by path sees them all.
  return hashFile(path_, options, type, out);
}

}  // namespace ravud
