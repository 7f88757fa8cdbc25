#include "ui/window_front_end.h"

#include "config/logger.h"

namespace velmora::ui {

// The installer's windows are not part of the Windows build yet. A run that
// would open one says so in the log and ends with exit code 0, as a run
// without a display does on Linux, and names the way that installs.
std::unique_ptr<InstallBase> CreateWindowFrontEnd(int install_mode) {
  Log("no installer window in this build (install mode {}); run \"velmora-install.exe /S\" to "
      "install without a window",
      install_mode);
  return nullptr;
}

// No window to bring forward yet: a request from a second installer finds
// nothing to show, so the channel is not kept.
void WatchFrontRequests(std::unique_ptr<platform::FrontRequest>) {}

}  // namespace velmora::ui
