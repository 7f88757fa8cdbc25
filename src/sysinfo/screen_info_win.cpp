// Screen facts on Windows: the primary screen's size in pixels and the ratio
// of horizontal to vertical logical DPI of the screen's device context.

#include "sysinfo/system_info.h"

#include <windows.h>

namespace velmora::sysinfo {

ScreenInfo QueryScreen() {
  ScreenInfo info;
  info.width = GetSystemMetrics(SM_CXSCREEN);
  info.height = GetSystemMetrics(SM_CYSCREEN);
  if (info.width <= 0 || info.height <= 0) return ScreenInfo{};
  info.available = true;
  if (HDC screen = GetDC(nullptr)) {
    const int dpi_x = GetDeviceCaps(screen, LOGPIXELSX);
    const int dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
    if (dpi_x > 0 && dpi_y > 0) info.dpi_ratio = static_cast<double>(dpi_x) / dpi_y;
    ReleaseDC(nullptr, screen);
  }
  return info;
}

}  // namespace velmora::sysinfo
