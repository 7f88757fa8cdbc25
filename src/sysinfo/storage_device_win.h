#pragma once
// Storage devices opened for control queries, and the query that both the
// drive survey and the reporting SDK's hardware facts make: the storage
// device descriptor with the texts that follow it. Windows only.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::sysinfo {

// A device handle, closed when the object goes away.
class DeviceHandle {
 public:
  explicit DeviceHandle(HANDLE h) : h_(h) {}
  ~DeviceHandle();
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Opens a device such as \\.\PhysicalDrive0 or \\.\C: (access 0: queries only).
DeviceHandle OpenDevice(const std::wstring& name, DWORD access,
                        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE);

// The device's STORAGE_DEVICE_DESCRIPTOR and the vendor, product and serial
// texts after it, cut to the bytes the device returned; empty when it
// refused. Callers check that the fields they read were returned.
std::vector<uint8_t> QueryDeviceDescriptor(const DeviceHandle& device);

}  // namespace velmora::sysinfo
