#pragma once
// An exclusive lock on a file beside the target, held for a whole download so
// that two processes never write the same temporary file.

#include <cstdint>
#include <string>

namespace ravud {

class TargetLock {
 public:
  TargetLock() = default;
  ~TargetLock();
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

  // Creates the lock file (and its folder) and takes the lock without
  // waiting; false when another holder has it (`error` 0) or the file cannot
  // be made (`error` the system's code).
  bool acquire(const std::string& path, int& error);
  // Removes the lock file and lets the lock go.
  void release();

 private:
  std::string path_;
  // The held file (a descriptor on Linux, a HANDLE on Windows); -1 when none.
  std::intptr_t handle_ = -1;
};

}  // namespace ravud
