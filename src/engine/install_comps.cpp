// The extraction stage: each archive unpacked into data_path\Component\<name>
// and its Setup.exe run with the user's shortcut choices.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "engine/archive/archive_extract.h"
#include "engine/archive/held_md5.h"
#include "engine/disk_space.h"
#include "engine/install.h"
#include "engine/setup_arguments.h"
#include "engine/setup_wait.h"
#include "platform/file_system.h"
#include "platform/folder_access.h"
#include "platform/own_folder.h"
#include "platform/work_folder.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "config/global_config.h"
#include "config/logger.h"
#include "sysinfo/run_process.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kRemoveAttempts = 10;

// A folder left over from an earlier attempt goes as a whole; entries that
// cannot be removed stay (extraction decides whether that matters).
void RemoveFolder(const fs::path& folder) {
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    std::error_code ec;
    platform::RemoveTree(folder, ec);
    if (!ec || platform::KindOf(folder, ec) == platform::FileKind::kNone) return;
  }
}

// The setups run with administrator rights from below the data folder, and
// the installed programs from the install folder, so no standard user may
// write there. The data folder is the product's own: whatever stands at its
// path (a link or junction, a folder a user made with entries of their own)
// is removed or taken over before anything is unpacked there, and when that
// fails nothing is (error 5 with the system's code). The install folder (the
// user's choice) gets protected rights only when this install creates it,
// so that rights of a folder that was there stay as they were.
bool ProtectInstallFolders(GlobalConfig& config) {
  const auto split = platform::SplitAtDriveRoot(config.data_path);
  const platform::OwnFolderResult data =
      split ? platform::MakeOwnFolder(split->first, split->second, platform::FolderRights::kShared,
                                      platform::ExistingFolder::kTakeOver)
            : platform::OwnFolderResult{false, EINVAL, "no such drive"};
  if (!data.ok) {
    config.error_code = 5;
    config.detail_code_0 = data.error;
    Log("data folder {} cannot be protected, nothing is unpacked: {}", platform::WideToUtf8(config.data_path),
        data.what);
    return false;
  }
  const auto host = platform::ToHostPath(config.install_path);
  if (!host || !platform::CreateProtectedFolder(*host, /*protect_existing=*/false)) {
    Log("folder {} cannot be protected", platform::WideToUtf8(config.install_path));
  }
  return true;
}

}  // namespace

bool Install::InstallComps() {
  GlobalConfig& config = GlobalConfig::Get();
  if (!ProtectInstallFolders(config)) return false;
  for (size_t i = 0; i < components_.size(); ++i) {
    const CompStruct& comp = components_[i];
    config.current_component = comp.name;
    NotifyInstallProgress(i + 1, comp.type);
    Log("start install {}", comp.name);

    const std::wstring name = platform::Utf8ToWide(comp.name);
    const std::wstring archive = config.work_dir + L"\\" + name + L".7z";
    const std::wstring folder = config.data_path + L"\\Component\\" + name;
    const auto host_archive = platform::ToHostPath(archive);
    const auto host_folder = platform::ToHostPath(folder);
    if (!host_archive || !host_folder) {
      config.error_code = 5;
      config.detail_code_0 = EINVAL;
      Log("extract file fail");
      return false;
    }
    // The archive lies in the user's own temporary folder. It is held open,
    // with writing and deleting denied to others, from this check through
    // the extraction, which reads through the same handle: what is unpacked
    // with administrator rights is what was verified. The download stage
    // has usually opened and hashed it already.
    std::unique_ptr<HeldArchive> held = i < held_.size() ? std::move(held_[i]) : nullptr;
    if (!held) {
      held = std::make_unique<HeldArchive>();
      if (!held->Open(*host_archive, std::launch::deferred)) {
        config.error_code = 5;
        config.detail_code_0 = held->error();
        Log("extract file fail");
        return false;
      }
    }
    if (const std::string local = held->Md5();
        local == "null" || !platform::EqualsIgnoreCase(local, comp.md5)) {
      Log("compare md5 fail, local md5 {}, expect md5 {}", local, comp.md5);
      config.error_code = 7;
      return false;
    }
    Stage("extract " + comp.name);
    RemoveFolder(*host_folder);

    const ExtractResult extracted = ExtractArchive(held->file(), *host_folder);
    held.reset();
    if (!extracted.ok) {
      config.error_code = 5;
      config.detail_code_0 = extracted.code;
      Log("extract file fail");
      Log("{}", extracted.message);
      // Nothing will run from a half-unpacked folder; on a full disk its
      // removal is also the room the failure end needs to take the product
      // key away (the registry cannot change on a drive with no room left).
      RemoveFolder(*host_folder);
      if (IsDiskFullCode(extracted.code)) {
        // What the archive unpacks to, not its packed size: an archive may
        // expand a thousandfold.
        RecordLowSpace(config.data_path, extracted.unpacked_bytes);
        Log("not enough space on drive {}, {} bytes needed", platform::WideToUtf8(config.low_space_drive),
            config.space_needed);
      }
      return false;
    }
    Log("extract file success");

    const std::wstring arguments = BuildSetupArguments(
        SetupOptionsFor(config.create_desktop_link, config.create_start_menu_link));
    Stage("setup " + comp.name);
    // Started in its own folder, as a user who opens it there would start
    // it: setups find the files they carry by relative paths, and the
    // installer's own working folder may not even exist for them.
    std::future<sysinfo::RunOutcome> running = std::async(std::launch::async, [&] {
      return sysinfo::RunProcessChecked(folder + L"\\Setup.exe", arguments, /*wait=*/true, folder);
    });
    const sysinfo::RunOutcome setup = WaitForSetup(running, WaitSchedule{}, [&comp](std::chrono::seconds waited) {
      Logger::Instance().WriteLine("InstallComps",
                                   fmt::format("still waiting for the setup of {}, {} s", comp.name, waited.count()));
    });
    if (!setup.started) {
      Log("setup program of {} cannot be started: {} ({})", comp.name,
          std::system_category().message(static_cast<int>(setup.code)), setup.code);
    }
    if (setup.code != 0) {
      config.error_code = 3;
      config.detail_code_0 = static_cast<int32_t>(setup.code);
      Log("execute setup fail");
      return false;
    }
    Stage("setup done " + comp.name);
    Log("execute setup success");
    Log("install success {}", comp.name);
  }
  config.current_component.clear();
  return true;
}

}  // namespace velmora::engine
