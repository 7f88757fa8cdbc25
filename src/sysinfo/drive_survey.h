#pragma once
// The drive survey that picks the default install and data drives: which
// drives sit on solid-state disks and which fixed drive has the most room.
// Facts come through DriveFacts so that tests can give made-up drives.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sysinfo {

enum class DriveType { kUnknown, kFixed, kRemovable, kRemote, kCdRom, kRamDisk };

struct DiskProbes {
  // Each probe either answered (has_value) or did not.
  std::optional<bool> seek_penalty;  // true: incurs a seek penalty
  std::optional<bool> trim_enabled;
  std::optional<int> rotation_rate;  // ATA identify word 217: 0 not reported, 1 non-rotating, >=2 rpm
};

class DriveFacts {
 public:
  virtual ~DriveFacts() = default;
  // Letters present (upper case), alphabetical.
  virtual std::wstring Letters() = 0;
  virtual DriveType TypeOf(wchar_t letter) = 0;
  // Physical disk number of the volume, nullopt when it cannot be opened or answered.
  virtual std::optional<int> DiskNumberOf(wchar_t letter) = 0;
  // Probes of a physical disk; nullopt when the disk cannot be opened.
  virtual std::optional<DiskProbes> ProbeDisk(int disk_number) = 0;
  // Bus is USB; nullopt when the volume cannot be opened or answered.
  virtual std::optional<bool> IsUsb(wchar_t letter) = 0;
  // Free bytes available to the user; 0 when unknown.
  virtual uint64_t FreeBytes(wchar_t letter) = 0;
};

// Facts of this machine's drives (on Linux: the prefix's drive letters, read
// from sysfs and statvfs).
std::unique_ptr<DriveFacts> MakeHostDriveFacts();

using DiskMap = std::map<int, std::wstring>;  // disk number -> its letters

struct SolidStateResult {
  wchar_t letter = 0;   // best solid-state letter, 0 when none
  uint64_t free_gib = 0;
  std::wstring ssd_drives;  // every letter on a solid-state disk
};

DiskMap MapDisksToDrives(DriveFacts& facts);
SolidStateResult FindSolidStateDrives(DriveFacts& facts, const DiskMap& disks);
// "X:\" of the fixed, non-USB drive with the most free space (later letters win
// ties); "A:\" when none qualified.
std::wstring FindRoomiestFixedDrive(DriveFacts& facts);

// The whole survey and the default drives chosen from it: the install drive is
// the best solid-state drive when it has more than 20 GiB free (it is then also
// the recommended one), otherwise the roomiest fixed drive, which always holds
// the data.
struct DriveChoice {
  SolidStateResult solid_state;
  wchar_t roomiest = L'A';          // letter of FindRoomiestFixedDrive
  wchar_t install_drive = L'A';
  wchar_t recommended_ssd_drive = 0;
  wchar_t data_drive = L'A';
};
DriveChoice ChooseDrives(DriveFacts& facts);

}  // namespace velmora::sysinfo
