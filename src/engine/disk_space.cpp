/*
 * Works out how much room an install needs on each drive and how much a drive has left. The need
 * is grouped by the drive letters of the two folders and summed without wrapping, while the free
 * room is asked of the host path that a Windows path maps to.
 */
#include "engine/disk_space.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/file_system.h"
#include "platform/win_path.h"

namespace velmora::engine {

namespace fs = std::filesystem;

std::wstring DriveOf(std::wstring_view windows_path) {
  if (windows_path.size() < 2 || windows_path[1] != L':') return {};
  wchar_t letter = windows_path[0];
  // Upper case makes "c:\data" and "C:\work" compare as one drive in SpaceNeeds.
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z') return {};
  return std::wstring{letter, L':'};
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

std::vector<SpaceNeed> SpaceNeeds(const std::wstring& work_dir, const std::wstring& data_path,
                                  const std::vector<CompStruct>& comps, uint64_t present_bytes) {
  // Sizes come from the update service: a need too large to count stays the
  // largest number, never wrapping round to a small one that would fit.
  uint64_t archives = 0;
  for (const CompStruct& c : comps) archives = SaturatingAdd(archives, c.size);
  // The subtraction is guarded because more bytes present than listed would wrap to a huge need.
  const uint64_t to_fetch = archives > present_bytes ? archives - present_bytes : 0;
  const std::wstring work_drive = DriveOf(work_dir);
  const std::wstring data_drive = DriveOf(data_path);
  // Sizes 100 and 300 with 150 present give 250 to fetch plus 400 to extract, 650 in all. Two
  // paths without a drive letter also compare equal and share one entry.
  if (work_drive == data_drive) return {{work_drive, work_dir, SaturatingAdd(to_fetch, archives)}};
  return {{work_drive, work_dir, to_fetch}, {data_drive, data_path, archives}};
}

std::optional<uint64_t> FreeBytes(const std::wstring& windows_path) {
  const std::optional<fs::path> host = platform::ToHostPath(windows_path);
  if (!host) return std::nullopt;
  fs::path probe = *host;
  while (!platform::PathExists(probe)) {
    // A root is its own parent, so without this stop the climb would never end.
    if (!probe.has_parent_path() || probe.parent_path() == probe) return std::nullopt;
    probe = probe.parent_path();
  }
  std::error_code ec;
  const std::optional<fs::space_info> info = platform::VolumeSpace(probe, ec);
  if (!info) return std::nullopt;
  return info->available;
}

}  // namespace velmora::engine
