#pragma once
// The temporary file that slices write into at fixed offsets.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ravud/options.h"

namespace ravud {

// Creates (or resizes) the file at `size` bytes, creating parent folders;
// existing content is kept. Negative sizes count as 0.
bool CreateFixedSizeFile(const std::string& path, int64_t size);

class TargetFile {
 public:
  explicit TargetFile(std::string path) : path_(std::move(path)) {}
  virtual ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Creates the file at `size` bytes and opens it; fails when already open.
  bool create(int64_t size);
  // Opens an existing file for reading and writing; false when already open.
  bool open();
  // Size in bytes; -1 when it cannot be measured.
  int64_t size();
  // Writes `length` bytes at `offset`; returns the count written.
  int64_t write(int64_t offset, const void* data, int64_t length);
  void close();
  // Digest of the whole file by options' hash_type (or `hash_type` when given).
  Result hash(const Options* options, std::string& out, int32_t hash_type = -1);

  const std::string& path() const { return path_; }
  // True once a write failed because the disk is full.
  bool diskFull() const { return disk_full_.load(); }
  std::mutex& mutex() { return mutex_; }

 private:
  bool openLocked();

  int64_t pos_ = 0;
  std::string path_;
  // The open file (a descriptor on Linux, a HANDLE on Windows); -1 when closed.
  std::intptr_t handle_ = -1;
  std::atomic<bool> disk_full_{false};
  std::mutex mutex_;
};

}  // namespace ravud
