#pragma once
// A file held open for reading so that what is read from it stays what was
// checked. The installer verifies an archive in a folder the user can write
// to and then unpacks it with administrator rights; between the two, the
// user's programs must not be able to swap it. On Windows the handle denies
// writing and deleting (so also renaming over it) to every other opener
// while it is held. On Linux the open descriptor keeps reading the file it
// opened, whatever later happens to its name.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace velmora::platform {

class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Opens `path` (host path; no link is followed at its last component on
  // Linux). False with the system's error code in error() when it cannot.
  bool Open(const std::filesystem::path& path);
  void Close();
  bool is_open() const { return handle_ != -1; }
  // The handle (Windows) or descriptor (Linux), -1 when closed.
  std::intptr_t native() const { return handle_; }
  // The system's error code of the failed Open.
  int error() const { return error_; }

  // Reads up to `size` bytes at `offset`; the count read (0 at the end), or
  // -1. Where the file position is afterwards is not defined.
  int64_t ReadAt(uint64_t offset, void* data, size_t size) const;

  // Marks the content as it is now, before it is read for a check that is
  // trusted long after: Unchanged() stays true while nobody writes the file.
  // Windows denies writing while the file is held, so nothing can change it.
  // Linux cannot deny it: the file's change time tells, and MarkContent waits
  // (a few milliseconds at most) until a later write could not leave that
  // time as it is. False when the file cannot be examined.
  bool MarkContent();
  bool Unchanged() const;

 private:
  std::intptr_t handle_ = -1;
  int error_ = 0;
  bool marked_ = false;
  int64_t mark_time_ = 0;   // Linux: the change time, in nanoseconds
  uint64_t mark_size_ = 0;  // Linux: the size
};

}  // namespace velmora::platform
