#include "platform/file_tree_posix.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform::posix {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in the open folder `fd` ("." and ".." left out).
int Names(int fd, std::vector<std::string>& names) {
  const int copy = dup(fd);
  if (copy < 0) return errno;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    const int error = errno;
    close(copy);
    return error;
  }
  rewinddir(dir);
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  return error;
}

}  // namespace

int RemoveTreeAt(int dirfd, const std::string& name, uintmax_t& removed) {
  struct stat st {};
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) {
    // Opened without following: if the folder was swapped for a link since
    // the look above, the open fails and nothing behind the link is touched.
    const int fd = openat(dirfd, name.c_str(), kFolderFlags);
    if (fd < 0) return errno;
    std::vector<std::string> names;
    int error = Names(fd, names);
    for (size_t i = 0; error == 0 && i < names.size(); ++i) error = RemoveTreeAt(fd, names[i], removed);
    close(fd);
    if (error != 0) return error;
    if (unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) return errno == ENOENT ? 0 : errno;
  } else if (unlinkat(dirfd, name.c_str(), 0) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  ++removed;
  return 0;
}

int TakeOverBelow(int fd, unsigned folder_mode) {
  std::vector<std::string> names;
  if (const int error = Names(fd, names); error != 0) return error;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(fd, name.c_str(), kFolderFlags);
      if (sub < 0) return errno;
      int error = fchown(sub, uid, gid) == 0 && fchmod(sub, folder_mode) == 0 ? 0 : errno;
      if (error == 0) error = TakeOverBelow(sub, folder_mode);
      close(sub);
      if (error != 0) return error;
      continue;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      // O_NONBLOCK: should a FIFO have taken the name since the look above,
      // the open does not wait for a writer; the check below refuses it.
      const int file = openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (file < 0) return errno;
      struct stat held {};
      int error = fstat(file, &held) == 0 ? 0 : errno;
      if (error == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1) {
        const mode_t mode = (held.st_mode & 0111) != 0 ? 0755 : 0644;
        if (fchown(file, uid, gid) != 0 || fchmod(file, mode) != 0) error = errno;
        close(file);
        if (error != 0) return error;
        continue;
      }
      close(file);
      if (error != 0) return error;
    }
    // A link, a FIFO, a socket, a device, or a file with a second name: the
    // name goes, whatever it stands for stays as it is.
    uintmax_t removed = 0;
    if (const int error = RemoveTreeAt(fd, name, removed); error != 0) return error;
  }
  return 0;
}

}  // namespace velmora::platform::posix
