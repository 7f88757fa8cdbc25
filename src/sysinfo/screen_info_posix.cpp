#include <cstdlib>

#include <gdk/gdk.h>

#include "sysinfo/system_info.h"

namespace velmora::sysinfo {

ScreenInfo QueryScreen() {
  ScreenInfo info;
  // Without a display server GDK must not even be initialised.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return info;
  if (!gdk_init_check(nullptr, nullptr)) return info;

  GdkDisplay* display = gdk_display_get_default();
  if (!display) return info;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return info;

  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  info.width = area.width * scale;
  info.height = area.height * scale;
  // GDK has one logical resolution for both axes, so the ratio of horizontal
  // to vertical logical DPI is 1 whenever a screen answers.
  info.dpi_ratio = 1.0;
  info.available = info.width > 0 && info.height > 0;
  return info;
}

}  // namespace velmora::sysinfo
