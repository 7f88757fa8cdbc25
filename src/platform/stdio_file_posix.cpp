#include "platform/stdio_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

std::FILE* OpenStdioFile(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

namespace {

// O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of
// waiting for one for ever.
constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool IsOwnFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

std::FILE* Stream(int fd) {
  // Writes of a regular file never wait; the flag only mattered for the open.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "ab");
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

std::FILE* OpenOwnAppendFile(const std::filesystem::path& path) {
  int fd = open(path.c_str(), kAppend | O_CREAT, 0600);
  if (fd >= 0 && IsOwnFile(fd)) return Stream(fd);
  if (fd >= 0) close(fd);
  else if (errno != ELOOP && errno != ENXIO && errno != EISDIR && errno != EWOULDBLOCK) return nullptr;
  // A link, a FIFO, a second name of another file or a folder: the name
  // goes (a folder only when empty), and a file of our own takes its place.
  if (unlink(path.c_str()) != 0 && errno != ENOENT && (errno != EISDIR || rmdir(path.c_str()) != 0)) {
    return nullptr;
  }
  fd = open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return nullptr;
  if (!IsOwnFile(fd)) {
    close(fd);
    errno = EEXIST;
    return nullptr;
  }
  return Stream(fd);
}

}  // namespace velmora::platform
