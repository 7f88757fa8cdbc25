/*
 * Reads a file on Windows through a handle whose share mode keeps others from changing it. Because
 * Open denies writers, MarkContent and Unchanged never look at the content: a flag, meaningful
 * only while the handle is open, answers for them. Close drops handle and flag together.
 */
#include "platform/held_file.h"

#include <windows.h>

#include "platform/long_path.h"

namespace velmora::platform {

HeldFile::~HeldFile() { Close(); }

bool HeldFile::Open(const std::filesystem::path& path) {
  // Dropped before the attempt, so a failed Open leaves the object closed and unmarked.
  Close();
  // Others may read, but not write, delete or rename, while this is open.
  HANDLE file = CreateFileW(FileApiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = static_cast<int>(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  error_ = 0;
  return true;
}

void HeldFile::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  marked_ = false;
}

// Nobody can write the file while this handle denies it.
bool HeldFile::MarkContent() {
  marked_ = is_open();
  return marked_;
}

bool HeldFile::Unchanged() const { return marked_ && is_open(); }

int64_t HeldFile::ReadAt(uint64_t offset, void* data, size_t size) const {
  if (handle_ == -1) return -1;
  OVERLAPPED at{};
  // The offset goes with the call, split into two 32-bit halves, so earlier reads do not matter.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // ReadFile counts in 32 bits; a request above 1 GiB is cut to that, and the caller continues
  // from the returned count.
  const DWORD step = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), data, step, &got, &at)) {
    // With an explicit offset, reading at the end fails with this code instead of returning zero
    // bytes.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

}  // namespace velmora::platform
