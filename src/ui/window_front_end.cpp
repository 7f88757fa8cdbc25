/*
 * Builds the window object for an install mode once a display is known to exist, and passes the
 * front-request channel on to the toolkit.
 */
#include "ui/window_front_end.h"

#include "ui/install_main_wnd.h"
#include "ui/install_silent.h"
#include "ui/no_display.h"
#include "ui/skin_archive.h"
#include "ui/toolkit/first_frame_mark.h"
#include "ui/toolkit/toolkit.h"

namespace velmora::ui {

std::unique_ptr<InstallBase> CreateWindowFrontEnd(int install_mode) {
  // Comes first, so a run without a display registers no skin and builds no window.
  if (!DisplayOrExplain()) return nullptr;
  MarkStartupStep("display");
  if (Toolkit::Get().skin().size() == 0) RegisterSkinArchive();
  if (install_mode == 1) return std::make_unique<InstallSilent>();
  return std::make_unique<InstallMainWnd>();
}

void WatchFrontRequests(std::unique_ptr<platform::FrontRequest> request) {
  Toolkit::Get().SetFrontRequest(std::move(request));
}

}  // namespace velmora::ui
