#include "config/global_config.h"

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "platform/work_folder.h"
#include "config/channel_record.h"
#include "config/default_folders.h"
#include "config/install_mode.h"
#include "config/logger.h"
#include "config/preinstall_checks.h"
#include "config/product_paths.h"
#include "sysinfo/drive_survey.h"

namespace velmora {

GlobalConfig& GlobalConfig::Get() {
  static GlobalConfig config;
  return config;
}

GlobalConfig::GlobalConfig() {
  AddInstallerOptions(parser);
  arguments = ProcessArguments();
  parser.parse(arguments);  // errors only leave the defaults in place
}

void GlobalConfig::Init() {
  auto drives = sysinfo::MakeHostDriveFacts();
  Init(*drives);
}

void GlobalConfig::Init(sysinfo::DriveFacts& drives) {
  const DefaultFolders folders = ChooseDefaultFolders(drives);
  recommended_ssd_drive = folders.recommended_ssd_drive;
  ssd_drives = folders.ssd_drives;
  install_path = folders.install_path;
  data_path = folders.data_path;

  work_dir = platform::WorkFolder();
  if (const platform::OwnFolderResult ready = platform::PrepareWorkFolder(work_dir); !ready.ok) Log("{}", ready.what);

  ReadInstallConfig();

  if (HasSilentSwitch(arguments)) {
    Log("install_mode: full silent");
    install_mode = 2;
    return;
  }
  install_mode = parser.get<int>("mode");
  Log("install_mode: {}", install_mode);
}

void GlobalConfig::ReadInstallConfig() {
  // The record sits at the end of the installer's own file; a file that
  // cannot be named is read as an empty path, which fails like a missing one.
  const auto own = platform::ToHostPath(platform::ExecutablePath());
  ReadInstallConfig(own ? *own : std::filesystem::path());
}

void GlobalConfig::ReadInstallConfig(const std::filesystem::path& file) {
  const ChannelTextRead read = ReadChannelText(file);
  if (!read.ok) {
    Log("{}", read.error);
    return;
  }
  Log("install json:");
  std::string error;
  const std::optional<ChannelRecord> record = ParseChannelJson(read.json, error);
  if (!record) {
    Log("parse install json failed: {}", error);
    return;
  }
  app_id = record->app_id;
  app_type = record->app_type;
  build_id = record->build_id;
  channel_id = record->channel_id;
  display_name = record->display_name;

  // A fully installed product keeps the channel it was first installed from.
  if (AreAllComponentsInstalled()) return;
  Log("set channel id: {}", channel_id);
  const std::wstring key = ProductPaths::Get().ProductKey();
  platform::RegWriteQword(platform::Hive::LocalMachine, key, L"ChannelId", channel_id);
  platform::RegWriteString(platform::Hive::LocalMachine, key, L"InstallSource",
                           platform::Utf8ToWide(read.json));
}

}  // namespace velmora
