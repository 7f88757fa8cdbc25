// Display adapters on Windows: the display devices from index 0 upward until
// the enumeration fails, each device's description (its device string).

#include <windows.h>

#include <set>

#include "platform/text.h"
#include "sysinfo/display_adapters.h"

namespace velmora::sysinfo {

std::vector<std::string> DisplayAdapterNames() {
  std::set<std::string> names;  // std::string orders by byte value
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    if (!EnumDisplayDevicesW(nullptr, index, &device, EDD_GET_DEVICE_INTERFACE_NAME)) break;
    const std::wstring text(device.DeviceString, wcsnlen(device.DeviceString, 128));
    names.insert(platform::WideToUtf8(text));
  }
  return {names.begin(), names.end()};
}

}  // namespace velmora::sysinfo
