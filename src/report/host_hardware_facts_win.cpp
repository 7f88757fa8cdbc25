// Host facts on Windows:
// - Adapters: the system's adapter list, ranked by their network settings in
//   the registry (MediaSubType, PnpInstanceID). When no adapter has an
//   address, NetBIOS is asked; its address stands as the one adapter.
// - Disk: the first of the physical drives 0..15 that answers, by SMART
//   identify (with the version query), then the storage device descriptor,
//   then SMART identify without the version query.
// - Brand: CPUID leaves 0x80000002..4 through sysinfo::QueryProcessor.

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <nb30.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "report/disk_identity.h"
#include "report/hardware_facts.h"
#include "sysinfo/storage_device_win.h"
#include "sysinfo/system_info.h"

namespace velmora::report {
namespace {

constexpr int kMaxDrives = 16;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Rank from the adapter's network settings: 0 PCI Ethernet, 1 MediaSubType 2
// (wireless), 2 other physical, 3 anything else or unreadable.
int RankFromRegistry(const std::string& adapter_name) {
  const std::wstring key =
      L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
      Widen(adapter_name) + L"\\Connection";
  DWORD media = 0, size = sizeof media;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"MediaSubType", RRF_RT_REG_DWORD, nullptr,
                   &media, &size) != ERROR_SUCCESS)
    return 3;
  wchar_t pnp[512] = {};
  DWORD pnp_size = sizeof pnp;
  const bool has_pnp = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"PnpInstanceID",
                                    RRF_RT_REG_SZ, nullptr, pnp, &pnp_size) == ERROR_SUCCESS;
  if (media == 2) return 1;
  if (media == 1 && has_pnp) return std::wcsncmp(pnp, L"PCI", 3) == 0 ? 0 : 2;
  return 3;
}

bool IsZero(const std::array<uint8_t, 6>& address) {
  return std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; });
}

std::vector<NetAdapter> ListAdapters() {
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return {};
  std::vector<uint8_t> buffer(size);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(info, &size) != ERROR_SUCCESS) return {};
  std::vector<NetAdapter> out;
  for (; info; info = info->Next) {
    NetAdapter a;
    a.name = info->AdapterName;
    std::memcpy(a.address.data(), info->Address,
                std::min<size_t>(a.address.size(), info->AddressLength));
    a.if_type = static_cast<int>(info->Type);
    a.rank = RankFromRegistry(a.name);
    out.push_back(std::move(a));
  }
  return out;
}

// NetBIOS: the LAN adapters from the last to the first, each reset and asked
// for its status under the name "*"; the first non-zero address.
std::optional<std::array<uint8_t, 6>> NetbiosAddress() {
  NCB ncb{};
  LANA_ENUM lanas{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&lanas);
  ncb.ncb_length = sizeof lanas;
  if (Netbios(&ncb) != NRC_GOODRET) return std::nullopt;
  struct {
    ADAPTER_STATUS status;
    NAME_BUFFER names[30];
  } answer;
  for (int i = lanas.length - 1; i >= 0; --i) {
    ncb = NCB{};
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lanas.lana[i];
    Netbios(&ncb);
    ncb = NCB{};
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lanas.lana[i];
    std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
    ncb.ncb_callname[0] = '*';
    answer = {};
    ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&answer);
    ncb.ncb_length = sizeof answer;
    if (Netbios(&ncb) != NRC_GOODRET) continue;
    std::array<uint8_t, 6> address{};
    std::memcpy(address.data(), answer.status.adapter_address, address.size());
    if (!IsZero(address)) return address;
  }
  return std::nullopt;
}

std::wstring DriveName(int n) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(n); }

// SMART receive-drive-data with IDENTIFY (or IDENTIFY PACKET) for drive `n`.
std::optional<DiskIdentity> SmartIdentify(HANDLE drive, int n, BYTE command) {
  std::vector<uint8_t> out(sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE);
  SENDCMDINPARAMS in{};
  in.cBufferSize = IDENTIFY_BUFFER_SIZE;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bDriveHeadReg = static_cast<BYTE>((n & 1) ? 0xB0 : 0xA0);
  in.irDriveRegs.bCommandReg = command;
  in.bDriveNumber = static_cast<BYTE>(n);
  DWORD got = 0;
  if (!DeviceIoControl(drive, SMART_RCV_DRIVE_DATA, &in, sizeof in - 1, out.data(),
                       static_cast<DWORD>(out.size()), &got, nullptr))
    return std::nullopt;
  const auto* params = reinterpret_cast<const SENDCMDOUTPARAMS*>(out.data());
  const std::span<const uint8_t> identify(params->bBuffer, IDENTIFY_BUFFER_SIZE);
  return IdentityFromIdentify(identify);
}

// Method 1: the SMART version query, then identify as the device map asks.
std::optional<DiskIdentity> SmartWithVersion(int n) {
  const sysinfo::DeviceHandle drive = sysinfo::OpenDevice(DriveName(n), GENERIC_READ | GENERIC_WRITE);
  if (!drive.ok()) return std::nullopt;
  GETVERSIONINPARAMS version{};
  DWORD got = 0;
  if (!DeviceIoControl(drive.get(), SMART_GET_VERSION, nullptr, 0, &version, sizeof version,
                       &got, nullptr) ||
      version.bIDEDeviceMap == 0)
    return std::nullopt;
  const bool atapi = (version.bIDEDeviceMap >> (4 + n)) & 1;
  return SmartIdentify(drive.get(), n, atapi ? 0xA1 : 0xEC);
}

// Method 3: the storage device descriptor, opened without access rights.
std::optional<DiskIdentity> StorageDescriptor(int n) {
  const sysinfo::DeviceHandle drive = sysinfo::OpenDevice(DriveName(n), 0);
  if (!drive.ok()) return std::nullopt;
  const std::vector<uint8_t> out = sysinfo::QueryDeviceDescriptor(drive);
  if (out.size() < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return std::nullopt;
  const auto* desc = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(out.data());
  auto text_at = [&](DWORD offset) -> std::string {
    if (offset == 0 || offset >= out.size()) return {};
    const char* p = reinterpret_cast<const char*>(out.data()) + offset;
    return std::string(p, strnlen(p, out.size() - offset));
  };
  const std::string raw_serial = text_at(desc->SerialNumberOffset);
  // Accepted when the first or the twentieth character is a letter or digit.
  auto alnum_at = [&](size_t i) {
    return i < raw_serial.size() && std::isalnum(static_cast<unsigned char>(raw_serial[i]));
  };
  if (!alnum_at(0) && !alnum_at(19)) return std::nullopt;
  DiskIdentity id;
  id.serial = SerialFromProperty(raw_serial);
  id.model = TrimSpaces(DecodePropertyText(text_at(desc->ProductIdOffset)));
  id.firmware = TrimSpaces(DecodePropertyText(text_at(desc->ProductRevisionOffset)));
  return id;
}

// Method 4: SMART identify on a zeroed request, without the version query.
std::optional<DiskIdentity> SmartWithoutVersion(int n) {
  const sysinfo::DeviceHandle drive = sysinfo::OpenDevice(
      DriveName(n), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!drive.ok()) return std::nullopt;
  return SmartIdentify(drive.get(), n, 0xEC);
}

class HostHardwareFacts : public HardwareFacts {
 public:
  std::vector<NetAdapter> Adapters() override {
    std::vector<NetAdapter> adapters = ListAdapters();
    if (std::all_of(adapters.begin(), adapters.end(),
                    [](const NetAdapter& a) { return IsZero(a.address); })) {
      if (const auto address = NetbiosAddress()) {
        NetAdapter netbios;
        netbios.name = "NetBIOS";
        netbios.address = *address;
        adapters.push_back(netbios);
      }
    }
    return adapters;
  }

  std::optional<DiskIdentity> Disk() override {
    // The SCSI miniport identify (\\.\ScsiN:) is not asked yet.
    using Method = std::optional<DiskIdentity> (*)(int);
    for (const Method method : {Method{SmartWithVersion}, Method{StorageDescriptor},
                                Method{SmartWithoutVersion}}) {
      for (int n = 0; n < kMaxDrives; ++n) {
        if (auto id = method(n)) return id;
      }
    }
    return std::nullopt;
  }

  std::string Brand() override { return sysinfo::QueryProcessor().brand; }
};

}  // namespace

std::unique_ptr<HardwareFacts> MakeHostHardwareFacts() {
  return std::make_unique<HostHardwareFacts>();
}

}  // namespace velmora::report
