// Drive facts on Windows: the logical-drive mask, drive types and free space,
// and the storage queries on volumes and physical disks. A query the device
// refuses or answers short counts as not answered.

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "sysinfo/drive_survey.h"
#include "sysinfo/storage_device_win.h"

namespace velmora::sysinfo {
namespace {

// Sends one control code; true only when the device answered with exactly
// `expected` bytes (a short answer leaves fields unset).
bool Ask(const DeviceHandle& device, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
         DWORD expected) {
  DWORD returned = 0;
  return DeviceIoControl(device.get(), code, in, in_size, out, out_size, &returned, nullptr) &&
         returned == expected;
}

// Standard query of one storage property into a descriptor of type T.
template <typename T>
bool QueryProperty(const DeviceHandle& device, STORAGE_PROPERTY_ID id, T& out) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = id;
  query.QueryType = PropertyStandardQuery;
  return Ask(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &out, sizeof(out),
             sizeof(out));
}

// ATA IDENTIFY DEVICE through pass-through: word 217 is the nominal media
// rotation rate.
std::optional<int> AtaRotationRate(const DeviceHandle& disk) {
  struct IdentifyBuffer {
    ATA_PASS_THROUGH_EX header;
    UCHAR data[512];
  };
  static_assert(sizeof(ATA_PASS_THROUGH_EX) == 48 && sizeof(IdentifyBuffer) == 560);
  IdentifyBuffer buffer{};
  buffer.header.Length = sizeof(ATA_PASS_THROUGH_EX);
  buffer.header.AtaFlags = ATA_FLAGS_DATA_IN;
  buffer.header.DataTransferLength = sizeof(buffer.data);
  buffer.header.TimeOutValue = 5;
  buffer.header.DataBufferOffset = offsetof(IdentifyBuffer, data);
  buffer.header.CurrentTaskFile[6] = 0xEC;  // command register: IDENTIFY DEVICE
  if (!Ask(disk, IOCTL_ATA_PASS_THROUGH, &buffer, sizeof(buffer), &buffer, sizeof(buffer),
           sizeof(buffer)))
    return std::nullopt;
  return buffer.data[2 * 217] | buffer.data[2 * 217 + 1] << 8;
}

std::wstring Root(wchar_t letter) { return std::wstring(1, letter) + L":\\"; }

class WindowsDriveFacts : public DriveFacts {
 public:
  std::wstring Letters() override {
    const DWORD mask = GetLogicalDrives();
    std::wstring letters;
    for (int i = 0; i < 26; ++i)
      if (mask & (DWORD{1} << i)) letters.push_back(static_cast<wchar_t>(L'A' + i));
    return letters;
  }

  DriveType TypeOf(wchar_t letter) override {
    switch (GetDriveTypeW(Root(letter).c_str())) {
      case DRIVE_FIXED: return DriveType::kFixed;
      case DRIVE_REMOVABLE: return DriveType::kRemovable;
      case DRIVE_REMOTE: return DriveType::kRemote;
      case DRIVE_CDROM: return DriveType::kCdRom;
      case DRIVE_RAMDISK: return DriveType::kRamDisk;
      default: return DriveType::kUnknown;
    }
  }

  std::optional<int> DiskNumberOf(wchar_t letter) override {
    const DeviceHandle volume = OpenDevice(L"\\\\.\\" + std::wstring(1, letter) + L":",
                                     GENERIC_READ | GENERIC_WRITE);
    if (!volume.ok()) return std::nullopt;
    STORAGE_DEVICE_NUMBER number{};
    if (!Ask(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number),
             sizeof(number)))
      return std::nullopt;
    return static_cast<int>(number.DeviceNumber);
  }

  std::optional<DiskProbes> ProbeDisk(int disk_number) override {
    if (disk_number < 0) return std::nullopt;
    // No access rights: queries only.
    const DeviceHandle disk = OpenDevice(L"\\\\?\\PhysicalDrive" + std::to_wstring(disk_number), 0);
    if (!disk.ok()) return std::nullopt;
    DiskProbes probes;
    DEVICE_SEEK_PENALTY_DESCRIPTOR seek{};
    if (QueryProperty(disk, StorageDeviceSeekPenaltyProperty, seek))
      probes.seek_penalty = seek.IncursSeekPenalty != FALSE;
    DEVICE_TRIM_DESCRIPTOR trim{};
    if (QueryProperty(disk, StorageDeviceTrimProperty, trim))
      probes.trim_enabled = trim.TrimEnabled != FALSE;
    probes.rotation_rate = AtaRotationRate(disk);
    return probes;
  }

  std::optional<bool> IsUsb(wchar_t letter) override {
    const DeviceHandle volume =
        OpenDevice(L"\\\\?\\" + std::wstring(1, letter) + L":", GENERIC_READ);
    if (!volume.ok()) return std::nullopt;
    // Only the bus type, in the descriptor's fixed part, is needed.
    const std::vector<uint8_t> answer = QueryDeviceDescriptor(volume);
    if (answer.size() < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE))
      return std::nullopt;
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    std::memcpy(&descriptor, answer.data(), std::min(answer.size(), sizeof(descriptor)));
    return descriptor.BusType == BusTypeUsb;
  }

  uint64_t FreeBytes(wchar_t letter) override {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(Root(letter).c_str(), &available, nullptr, nullptr)) return 0;
    return available.QuadPart;
  }
};

}  // namespace

std::unique_ptr<DriveFacts> MakeHostDriveFacts() { return std::make_unique<WindowsDriveFacts>(); }

}  // namespace velmora::sysinfo
