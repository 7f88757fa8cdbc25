// velmora-install: the Velmora network installer.
//   velmora-install [--mode=N] [--force-install=N] [/S]
// The exit code is always 0.

#include <curl/curl.h>

#include "config/global_config.h"
#include "platform/process_setup.h"
#include "startup/front_end.h"
#include "startup/initialize.h"
#include "startup/report_setup.h"
#include "startup/single_installer.h"
#include "ui/toolkit/first_frame_mark.h"

int main() {
  using namespace velmora;
  SingleInstaller installer;  // held until the process ends
  if (!Initialize(installer)) return 0;
  std::unique_ptr<InstallBase> front_end = CreateFrontEnd(GlobalConfig::Get().install_mode);
  if (front_end) front_end->Begin();
  StopReportingSdk();
  ui::MarkExitStep("reporting-stopped");
  platform::UninitComForThread();
  // The front-end, with the engine and any downloader it still owns, goes
  // before the HTTP library's clean-up: a transfer handle closed after
  // curl_global_cleanup reads freed TLS state (Schannel faults on it).
  front_end.reset();
  curl_global_cleanup();
  ui::MarkExitStep("end");
  return 0;
}
