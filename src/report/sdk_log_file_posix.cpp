/*
 * Supplies the SDK log with its thread id, local time and file operations through POSIX and Linux
 * calls, telling files apart by device and inode rather than by name.
 */
#include "report/sdk_log_file.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::report::kelvo {
namespace {

// Inode numbers are unique only within one device, so both parts must match.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::FILE* OpenLogForAppend(const std::filesystem::path& file) {
  return std::fopen(file.c_str(), "ab");
}

bool OpenFileSize(std::FILE* file, uint64_t& size) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool IsFileNamed(std::FILE* file, const std::filesystem::path& name) {
  struct stat mine {}, named {};
  return ::fstat(::fileno(file), &mine) == 0 && ::stat(name.c_str(), &named) == 0 &&
         SameFile(mine, named);
}

bool LockLogFile(std::FILE* file) {
  int rc;
  // A signal can interrupt the wait for the lock; that is no failure, so the call is repeated.
  do rc = ::flock(::fileno(file), LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void UnlockLogFile(std::FILE* file) { ::flock(::fileno(file), LOCK_UN); }

std::filesystem::path ExecutableFileFallback() {
  std::error_code ec;
  // With the error code a failed read gives an empty path instead of an exception.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace velmora::report::kelvo
