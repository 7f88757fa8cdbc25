/*
 * Opens devices by name and reads their storage descriptor with a single control request.
 */
#include "sysinfo/storage_device_win.h"

#include <winioctl.h>

namespace velmora::sysinfo {

DeviceHandle::~DeviceHandle() {
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which ok() filters out here.
  if (ok()) CloseHandle(h_);
}

DeviceHandle OpenDevice(const std::wstring& name, DWORD access, DWORD share) {
  return DeviceHandle(CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

std::vector<uint8_t> QueryDeviceDescriptor(const DeviceHandle& device) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // Room for the fixed part and the texts of any real device.
  std::vector<uint8_t> out(4096);
  DWORD got = 0;
  if (!DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out.data(),
                       static_cast<DWORD>(out.size()), &got, nullptr))
    return {};
  // Cut to the bytes returned, so the zero filling of the buffer cannot pass for descriptor
  // fields.
  out.resize(got);
  return out;
}

}  // namespace velmora::sysinfo
