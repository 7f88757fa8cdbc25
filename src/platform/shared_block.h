#pragma once
// A lock and a block of memory common to all running copies of the program.
// On Windows they are a named mutex and a named file mapping. On Linux both
// live in $XDG_RUNTIME_DIR (or /tmp) as files. Either way the system lets go
// of them when a process dies, so a crashed copy never leaves others waiting.

#include <cstddef>
#include <memory>
#include <string>

namespace velmora::platform {

// Linux: the folder holding lock and block files: "velmora-<uid>" in the
// first of $XDG_RUNTIME_DIR (when it is this account's alone), /run (root
// only), /tmp and the prefix where that folder is, or can be made, this
// account's alone with no access for others. "" when none is.
std::string RuntimeFolder();

class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();  // releases the lock when held
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // lock() blocks; false when the lock cannot be made. try_lock() is false
  // when another process (Linux: or another object) holds it. Windows
  // mutexes belong to threads: another object on the thread that holds it
  // gets it too, and unlock() must come from the thread that locked.
  bool lock();
  bool try_lock();
  void unlock();

  // After lock() or try_lock() failed: 0 when another holder has the lock,
  // else the system's error code of why the lock could not be made at all
  // (Linux: no usable lock folder; Windows: the name belongs to an object
  // this program did not make, see shared_block_win.cpp). ErrorText() says
  // so for the log ("" when error() is 0).
  int error() const;
  std::string ErrorText() const;

 private:
  struct State;  // the system's handle to the lock, per platform
  std::unique_ptr<State> state_;
};

// `size` bytes shared by every process that opens the same name. The bytes are
// all zero when the first of the processes opens it (a block left over from
// copies that have all ended starts again from zero).
class SharedBlock {
 public:
  static std::unique_ptr<SharedBlock> Open(const std::string& name, size_t size);
  ~SharedBlock();

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  struct State;  // what keeps the block open, per platform
  explicit SharedBlock(std::unique_ptr<State> state, void* data, size_t size);
  std::unique_ptr<State> state_;
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace velmora::platform
