/*
 * Windows answers to the disk questions: which system codes mean a full disk, how much room a file
 * takes, and whether a folder accepts a new file.
 */
#include <windows.h>

#include "engine/disk_space.h"
#include "platform/long_path.h"

namespace velmora::engine {

int32_t DiskFullCode() { return ERROR_DISK_FULL; }

bool IsDiskFullCode(int64_t code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

uint64_t AllocatedBytes(const std::filesystem::path& file) {
  // The size on disk: less than the length for a sparse or compressed file.
  DWORD high = 0;
  const DWORD low = GetCompressedFileSizeW(platform::FileApiPath(file).c_str(), &high);
  // 0xFFFFFFFF is also a valid low half, as in a size of 0x1FFFFFFFF, so only the last error tells
  // failure.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t FolderWriteError(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / L".velmora-write-check";
  // CREATE_ALWAYS overwrites a leftover probe instead of failing, and closing the handle deletes
  // it.
  const HANDLE file = CreateFileW(platform::FileApiPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

}  // namespace velmora::engine
