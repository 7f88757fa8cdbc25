#include "platform/shared_block.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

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
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR counts only as what it promises to be: a folder of this
// account that nobody else can write to.
bool IsPrivateBase(const char* base) {
  struct stat st {};
  return base && base[0] == '/' && stat(base, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 022) == 0;
}

// Where the lock folder may live, best first. Root takes /run, which only
// root can write to, before the /tmp every user shares; the prefix's own
// folder comes last, for when the shared places hold a folder of that name
// made by somebody else.
std::vector<std::string> RuntimeBases() {
  std::vector<std::string> bases;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); IsPrivateBase(xdg)) bases.emplace_back(xdg);
  if (geteuid() == 0) bases.emplace_back("/run");
  bases.emplace_back("/tmp");
  bases.push_back(ChosenPrefixDir().string());
  return bases;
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
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return "";
  return folder + "/" + safe + tag + suffix;
}

int OpenLockFile(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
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
  std::string name;
  int error = 0;  // why the lock could not be made, 0 when it could

  bool Open() {
    if (fd >= 0) return true;
    const std::string path = FileFor(name, ".lock");
    fd = OpenLockFile(path);
    error = fd < 0 ? errno : 0;
    return fd >= 0;
  }
  bool Lock(int op) {
    if (!Open()) return false;
    if (Flock(fd, op) == 0) return true;
    error = errno == EWOULDBLOCK ? 0 : errno;
    return false;
  }
};

struct SharedBlock::State {
  int users = -1;  // shared lock on the users file for as long as the block is open
};

std::string RuntimeFolder() {
  const std::string leaf = "/velmora-" + std::to_string(geteuid());
  for (const std::string& base : RuntimeBases()) {
    if (base.empty()) continue;
    const std::string folder = base + leaf;
    if (EnsureRuntimeFolder(folder)) return folder;
  }
  return "";
}

NamedMutex::NamedMutex(const std::string& name) : state_(std::make_unique<State>()) { state_->name = name; }

NamedMutex::~NamedMutex() {
  if (state_->fd >= 0) close(state_->fd);
}

bool NamedMutex::lock() { return state_->Lock(LOCK_EX); }

bool NamedMutex::try_lock() { return state_->Lock(LOCK_EX | LOCK_NB); }

int NamedMutex::error() const { return state_->error; }

std::string NamedMutex::ErrorText() const {
  if (state_->error == 0) return "";
  const std::string folder = RuntimeFolder();
  return fmt::format("lock folder {} cannot be used: {} ({})", folder.empty() ? "(none usable)" : folder,
                     std::strerror(state_->error), state_->error);
}

void NamedMutex::unlock() {
  if (state_->fd >= 0) Flock(state_->fd, LOCK_UN);
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name, size_t size) {
  if (size == 0 || RuntimeFolder().empty()) return nullptr;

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
