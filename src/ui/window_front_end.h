#pragma once
// What the entry point needs to start a windowed front-end.

#include <memory>

#include "config/install_base.h"
#include "platform/front_request.h"

namespace velmora::ui {

// Install mode 1: the popup (InstallSilent); any other mode: the main window
// (InstallMainWnd). nullptr without a display, after one line to stderr and
// the log that names "/S"; the caller then ends with exit code 0. Hands the
// built-in skin archive to the toolkit if start-up has not done so.
std::unique_ptr<InstallBase> CreateWindowFrontEnd(int install_mode);

// Hands the windows the channel through which a second installer asks to see
// the running one; a window without an owner then comes to the front.
void WatchFrontRequests(std::unique_ptr<platform::FrontRequest> request);

}  // namespace velmora::ui
