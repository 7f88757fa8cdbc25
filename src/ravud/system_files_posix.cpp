/*
 * Carries out the small file operations with POSIX calls on the path as given. The reader and the
 * writer loop because the kernel may transfer less than asked, retry when a signal interrupts
 * them, and close their descriptor before they return. The only state shared between calls is
 * errno, so LastSystemError has to be asked before another call overwrites it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "ravud/system_files.h"

namespace ravud {

FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

SmallFileRead ReadSmallRegularFile(const std::string& path, size_t max_bytes, std::string& out) {
  out.clear();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // for ever. The descriptor is looked at before anything is read from it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a link, hence
    // kNotAFile.
    if (errno == ENOENT) return SmallFileRead::kMissing;
    return errno == ELOOP ? SmallFileRead::kNotAFile : SmallFileRead::kError;
  }
  struct stat st {};
  SmallFileRead result = SmallFileRead::kRead;
  if (::fstat(fd, &st) != 0) {
    result = SmallFileRead::kError;
  } else if (!S_ISREG(st.st_mode)) {
    result = SmallFileRead::kNotAFile;
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    result = SmallFileRead::kTooLarge;
  } else {
    // One byte more than allowed tells a file that grew since fstat.
    out.resize(max_bytes + 1);
    // With max_bytes 10 the buffer holds 11: a 4-byte file ends with done at 4, while done at 11
    // means too large.
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = SmallFileRead::kError;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done > max_bytes) result = SmallFileRead::kTooLarge;
    // After a failure the caller gets an empty string, not a partial read.
    out.resize(result == SmallFileRead::kRead ? done : 0);
  }
  ::close(fd);
  return result;
}

bool CanReadAndWrite(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

bool WriteNewFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close can report a write error that came late, so its result counts too.
  const bool closed = ::close(fd) == 0;
  return closed && done == bytes.size();
}

int LastSystemError() { return errno; }

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace ravud
