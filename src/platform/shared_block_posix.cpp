#include "platform/shared_block.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/prefix.h"

namespace velmora::platform {
namespace {

// The folder must be ours alone: in a shared /tmp another user could have made
// it first (or left a link there) to read or block our locks.
bool EnsureRuntimeFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Names may come from Windows ("Global\\X"); they must not reach outside the folder.
// On Windows these objects belong to the machine; here the prefix stands for
// the machine, so each name is kept apart per prefix (a copy in one prefix
// must not see another prefix's machine GUID or instance lock).
std::string FileFor(const std::string& name, const char* suffix) {
  std::string safe = name.empty() ? "_" : name;
  for (char& c : safe)
    if (c == '/') c = '_';
  if (safe == "." || safe == "..") safe = "_";
  uint64_t hash = 1469598103934665603ull;  // FNV-1a of the prefix path
  for (const unsigned char c : ChosenPrefixDir().string()) hash = (hash ^ c) * 1099511628211ull;
  char tag[20];
  std::snprintf(tag, sizeof tag, "-%016llx", static_cast<unsigned long long>(hash));
  return RuntimeFolder() + "/" + safe + tag + suffix;
}

int OpenLockFile(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int Flock(int fd, int op) {
  int rc;
  do rc = flock(fd, op);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

struct NamedMutex::State {
  int fd = -1;  // the lock file, opened on first use; closing it drops the lock
  std::string path;
};

struct SharedBlock::State {
  int users = -1;  // shared lock on the users file for as long as the block is open
};

std::string RuntimeFolder() {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  return std::string(base && *base ? base : "/tmp") + "/velmora-" + std::to_string(getuid());
}

NamedMutex::NamedMutex(const std::string& name)
    : state_(std::make_unique<State>(State{-1, FileFor(name, ".lock")})) {}

NamedMutex::~NamedMutex() {
  if (state_->fd >= 0) close(state_->fd);
}

bool NamedMutex::lock() {
  int& fd = state_->fd;
  if (fd < 0 && EnsureRuntimeFolder(RuntimeFolder())) fd = OpenLockFile(state_->path);
  return fd >= 0 && Flock(fd, LOCK_EX) == 0;
}

bool NamedMutex::try_lock() {
  int& fd = state_->fd;
  if (fd < 0 && EnsureRuntimeFolder(RuntimeFolder())) fd = OpenLockFile(state_->path);
  return fd >= 0 && Flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void NamedMutex::unlock() {
  if (state_->fd >= 0) Flock(state_->fd, LOCK_UN);
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name, size_t size) {
  if (size == 0 || !EnsureRuntimeFolder(RuntimeFolder())) return nullptr;

  // Openers take turns, so that "am I the first?" and the zeroing that follows
  // are one step for everybody else.
  NamedMutex gate(name + ".open");
  if (!gate.lock()) return nullptr;

  // Every process with the block open holds a shared lock on the users file;
  // whoever gets it exclusively has no company and starts from zero.
  const int users = OpenLockFile(FileFor(name, ".users"));
  if (users < 0) return nullptr;
  const bool first = Flock(users, LOCK_EX | LOCK_NB) == 0;
  if (Flock(users, LOCK_SH) != 0) {
    close(users);
    return nullptr;
  }

  const int fd = OpenLockFile(FileFor(name, ".block"));
  struct stat st {};
  bool ready = fd >= 0 && fstat(fd, &st) == 0;
  if (ready && first) ready = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (ready && !first && static_cast<size_t>(st.st_size) < size)
    ready = ftruncate(fd, static_cast<off_t>(size)) == 0;  // grows with zeros
  void* data = ready ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (fd >= 0) close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) {
    close(users);
    return nullptr;
  }
  return std::unique_ptr<SharedBlock>(new SharedBlock(std::make_unique<State>(State{users}), data, size));
}

SharedBlock::SharedBlock(std::unique_ptr<State> state, void* data, size_t size)
    : state_(std::move(state)), data_(data), size_(size) {}

SharedBlock::~SharedBlock() {
  munmap(data_, size_);
  close(state_->users);
}

}  // namespace velmora::platform
