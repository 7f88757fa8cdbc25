#include "platform/own_folder.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_tree_posix.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Closes every descriptor of the walk at the end.
struct Steps {
  ~Steps() {
    for (const int fd : fds) close(fd);
  }
  int last() const { return fds.back(); }
  std::vector<int> fds;
};

OwnFolderResult Failed(int error, const std::string& what) {
  return {false, error, fmt::format("{}: {} ({})", what, std::strerror(error), error)};
}

// A step that someone other than this account (or root) could rename or
// replace makes everything below it theirs to redirect.
bool OthersCanChange(const struct stat& st) {
  const bool foreign_owner = st.st_uid != geteuid() && st.st_uid != 0;
  const bool writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
  return foreign_owner || writable_by_others;
}

// Opens (creating when missing) the middle step `name` below `dirfd`.
int OpenMiddleStep(int dirfd, const std::string& name) {
  int fd = openat(dirfd, name.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT) {
    if (mkdirat(dirfd, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    fd = openat(dirfd, name.c_str(), kFolderFlags);
  }
  return fd;
}

// Whether the folder is this account's and nobody else could have put
// anything in it (its mode is then set to `mode`).
bool IsOwn(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool IsElevated() { return geteuid() == 0; }

OwnFolderResult MakeOwnFolder(const fs::path& root, const fs::path& below, FolderRights rights,
                              ExistingFolder existing) {
  std::vector<std::string> parts;
  for (const fs::path& part : below.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return Failed(EINVAL, fmt::format("{} leaves {}", below.string(), root.string()));
    parts.push_back(part.string());
  }
  if (parts.empty()) return Failed(EINVAL, fmt::format("no folder named below {}", root.string()));
  const mode_t mode = rights == FolderRights::kPrivate ? 0700 : 0755;

  Steps steps;
  const int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return Failed(errno, fmt::format("cannot open {}", root.string()));
  steps.fds.push_back(top);
  fs::path walked = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    walked /= parts[i];
    const int fd = OpenMiddleStep(steps.last(), parts[i]);
    // ENOTDIR: a link (O_DIRECTORY with O_NOFOLLOW), a file or a FIFO.
    if (fd < 0) return Failed(errno, fmt::format("{} is no folder of its own", walked.string()));
    steps.fds.push_back(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return Failed(errno, fmt::format("cannot examine {}", walked.string()));
    if (OthersCanChange(st)) return Failed(EPERM, fmt::format("{} can be changed by other users", walked.string()));
  }

  const std::string& name = parts.back();
  walked /= name;
  const int parent = steps.last();
  struct stat st {};
  if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const bool folder = S_ISDIR(st.st_mode);
    const bool keep = folder && (existing == ExistingFolder::kTakeOver || IsOwn(st));
    if (!keep) {
      // A link goes as a link, a file or a FIFO as itself, a folder that is
      // not ours with all it holds: none of it is followed.
      uintmax_t removed = 0;
      if (const int error = posix::RemoveTreeAt(parent, name, removed); error != 0) {
        return Failed(error, fmt::format("cannot remove what stands at {}", walked.string()));
      }
    }
  } else if (errno != ENOENT) {
    return Failed(errno, fmt::format("cannot examine {}", walked.string()));
  }
  if (mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST) {
    return Failed(errno, fmt::format("cannot create {}", walked.string()));
  }
  const int fd = openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0) return Failed(errno, fmt::format("{} is no folder of its own", walked.string()));
  steps.fds.push_back(fd);
  if (fstat(fd, &st) != 0) return Failed(errno, fmt::format("cannot examine {}", walked.string()));
  // Left as it is when it is right already: a folder on a read-only mount
  // is then still used (and fails at the first write, with that cause).
  if ((st.st_uid != geteuid() || (st.st_mode & 07777) != mode) &&
      (fchown(fd, geteuid(), getegid()) != 0 || fchmod(fd, mode) != 0)) {
    return Failed(errno, fmt::format("cannot protect {}", walked.string()));
  }
  if (existing == ExistingFolder::kTakeOver) {
    if (const int error = posix::TakeOverBelow(fd, mode); error != 0) {
      return Failed(error, fmt::format("cannot take over what lies in {}", walked.string()));
    }
  }
  if (fstat(fd, &st) != 0) return Failed(errno, fmt::format("cannot examine {}", walked.string()));
  if (!IsOwn(st) || (st.st_mode & 07777) != mode) {
    return Failed(EPERM, fmt::format("{} did not become ours", walked.string()));
  }
  return {true, 0, {}};
}

}  // namespace velmora::platform
