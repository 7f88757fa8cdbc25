#pragma once
// What Windows gives through named mutexes and shared sections: a lock and a
// block of memory common to all running copies of the program. Both live in
// $XDG_RUNTIME_DIR (or /tmp) as files; flock locks are dropped by the kernel
// when a process dies, so a crashed copy never leaves others waiting.

#include <cstddef>
#include <memory>
#include <string>

namespace velmora::platform {

// The folder holding lock and block files: $XDG_RUNTIME_DIR or /tmp, plus
// "velmora-<uid>".
std::string RuntimeFolder();

class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();  // releases the lock when held
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool lock();      // blocks; false when the lock file cannot be opened
  bool try_lock();  // false when another process (or object) holds it
  void unlock();

 private:
  int fd_ = -1;
  std::string path_;
};

// `size` bytes mapped from a file shared by every process that opens the same
// name. The bytes are all zero when the first of the processes opens it (a
// block left over from copies that have all ended starts again from zero).
class SharedBlock {
 public:
  static std::unique_ptr<SharedBlock> Open(const std::string& name, size_t size);
  ~SharedBlock();

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  SharedBlock() = default;
  void* data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
};

}  // namespace velmora::platform
