#pragma once
// How much room an install needs, drive by drive, and how much there is.
// The archives land in the working folder; extraction writes about as much
// again into the data folder, so on one drive an install needs about twice
// the archive sizes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/comp_struct.h"

namespace velmora::engine {

// The disk-full system code that the detail codes carry (Linux: ENOSPC;
// Windows: ERROR_DISK_FULL), and whether a system code means a full disk
// (Windows has a second one, ERROR_HANDLE_DISK_FULL).
int32_t DiskFullCode();
bool IsDiskFullCode(int64_t code);

// The room a file really takes on its drive: the blocks it holds, which for
// a sparse file (the downloader's temporary file) can be far less than its
// length. 0 for a file that cannot be asked.
uint64_t AllocatedBytes(const std::filesystem::path& file);

// 0 when a file can be made in `folder` (it is made and removed again), else
// the system's error code (Linux: EROFS, EACCES, ...; Windows: GetLastError's).
uint32_t FolderWriteError(const std::filesystem::path& folder);

// a + b, or the largest number when the sum does not fit.
uint64_t SaturatingAdd(uint64_t a, uint64_t b);

// "C:" for "c:\Users\x" (upper case); "" for a path without a drive letter.
std::wstring DriveOf(std::wstring_view windows_path);

struct SpaceNeed {
  std::wstring drive;    // "C:"
  std::wstring folder;   // a folder on that drive, Windows form
  uint64_t needed = 0;   // bytes
};

// The room each drive needs: the archives (less what already lies at their
// paths, `present_bytes`) on the working folder's drive, their size again for
// extraction on the data folder's drive; one entry when both are one drive.
std::vector<SpaceNeed> SpaceNeeds(const std::wstring& work_dir, const std::wstring& data_path,
                                  const std::vector<CompStruct>& comps, uint64_t present_bytes);

// Bytes free for us on the drive of `windows_path` (the nearest existing
// folder above it is asked); nullopt when it cannot be told.
std::optional<uint64_t> FreeBytes(const std::wstring& windows_path);

}  // namespace velmora::engine
