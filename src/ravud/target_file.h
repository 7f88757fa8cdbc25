#pragma once
// The temporary file that slices write into at fixed offsets. It stays open
// from its creation (or the resume that opens it) through the hash to the
// move onto the target, and the hash and the move go through that open file:
// a file put at its name meanwhile (by anyone who may write to the folder) is
// neither hashed nor delivered.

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
  // Reads up to `length` bytes at `offset` of the open file: the count read,
  // 0 at its end, -1 when it cannot be read (or is not open).
  int64_t readAt(int64_t offset, void* data, int64_t length);
  void close();
  // Digest of the open file's bytes by options' hash_type (or `hash_type`
  // when given); CALCULATE_HASH_FAILED when the file is not open.
  Result hash(const Options* options, std::string& out, int32_t hash_type = -1);

  enum class Move {
    kMoved,
    // Nothing moved: the path no longer names the open file (it was
    // replaced, removed or renamed), or the file does not measure
    // `expected_size`. Whatever a race put at the target instead is removed.
    kNotOurs,
    // The system refused; `error` holds its code.
    kFailed,
  };
  // Moves the open file onto `target` (same folder), replacing what is
  // there, and closes it once moved. Only the open file is ever moved: on
  // Windows by its handle; on Linux its identity (device and inode) and size
  // are checked at the path before the rename and at the target after it.
  Move moveTo(const std::string& target, int64_t expected_size, int& error);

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
