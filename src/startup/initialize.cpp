#include "startup/initialize.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "platform/file_system.h"
#include "platform/front_request.h"
#include "platform/process_setup.h"
#include "platform/win_path.h"
#include "platform/work_folder.h"
#include "config/global_config.h"
#include "config/logger.h"
#include "config/product_paths.h"
#include "engine/resume_files.h"
#include "startup/report_setup.h"
#include "startup/single_installer.h"
#include "ui/skin_archive.h"
#include "ui/toolkit/first_frame_mark.h"
#include "ui/window_front_end.h"

namespace velmora {

namespace fs = std::filesystem;

void InitHttpLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

void ResetWorkFolder(const fs::path& folder, const fs::path& keep) {
  std::error_code ec;
  const fs::file_time_type now = fs::file_time_type::clock::now();
  const fs::path keep_abs = keep.empty() ? fs::path() : platform::NormalisedPath(keep, ec);
  // On Linux an open file can be unlinked; the log would then be written into
  // a file nobody can find. So the log (and the folders holding it) are
  // skipped instead of relying on the removal to fail.
  for (const fs::path& entry : platform::FolderEntries(folder, ec)) {
    std::error_code entry_ec;
    const fs::path abs = platform::NormalisedPath(entry, entry_ec);
    if (!keep_abs.empty() && abs == keep_abs) continue;
    // What an interrupted install fetched is kept for this run to resume.
    if (engine::KeepForResume(entry, now)) continue;
    platform::RemoveTree(entry, entry_ec);
  }
  platform::CreateFolders(folder, ec);
}

bool Initialize(SingleInstaller& installer) {
  ui::MarkStartupStep("main");
  Logger& logger = Logger::Instance();
  // Before anything is written, the log included: the working folder, its
  // log, the registry values and the reports belong to the installer that
  // is already running.
  if (!installer.Claim()) {
    if (const std::string why = installer.ClaimError(); !why.empty()) {
      // No other installer was seen; the lock itself could not be made.
      logger.Open(L"velmora_install");
      Log("{}, exit", why);
      return false;
    }
    // Not into the running installer's log: its own line goes to the
    // standard error (where there is one).
    std::fputs("another installer is running, exit\n", stderr);
    // The user started us to see the installer: show them the one that runs.
    if (auto front = platform::FrontRequest::Open(SingleInstaller::FrontRequestName())) {
      platform::LetAnotherProgramComeForward();
      front->Raise();
    }
    return false;
  }
  logger.Open(L"velmora_install");
  ui::WatchFrontRequests(platform::FrontRequest::Open(SingleInstaller::FrontRequestName()));
  ProductPaths::Get().Setup(L"Velmora");
  GlobalConfig& config = GlobalConfig::Get();
  config.Init();
  ui::MarkStartupStep("config");
  ConfigureReportingSdk();
  ui::MarkStartupStep("reporting");
  platform::DeclareDpiUnaware();
  InitHttpLibraryOnce();
  // Emptied only once it is the installer's own: never through a link, never
  // a folder another user made (that one was removed or refused).
  if (const auto work = platform::ToHostPath(config.work_dir); work && platform::PrepareWorkFolder(config.work_dir).ok) {
    ResetWorkFolder(*work, logger.HostPath());
  }
  if (!platform::InitComForThread()) Log("fatal: CoInitializeEx fail");
  // The 7z decoder is part of the program (libarchive on Linux, the 7-Zip
  // decoder on Windows), so no engine file is written out beside the skin.
  ui::RegisterSkinArchive();
  ui::MarkStartupStep("initialized");
  return true;
}

}  // namespace velmora
