#pragma once
// The process-wide configuration: channel values, user choices, folders, run
// state and the last error, read and written in place by every subsystem.
// Fields that cross threads are atomics.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/cmdline.h"

namespace velmora::sysinfo {
class DriveFacts;
}

namespace velmora {

// The build's version (VELMORA_VERSION, the same as in the files'
// VERSIONINFO), as the installer reports it.
extern const char kInstallerVersion[];

class GlobalConfig {
 public:
  // The single instance, created on first call.
  static GlobalConfig& Get();

  // Drive survey and default folders, channel record, install mode. Run once.
  void Init();
  // The same with the drive facts given (tests pass made-up drives).
  void Init(sysinfo::DriveFacts& drives);
  // Reads the channel record at the end of the executable's own file.
  void ReadInstallConfig();
  // The same from another file (host path).
  void ReadInstallConfig(const std::filesystem::path& file);

  uint32_t channel_id = 2000;
  std::string app_id;
  uint32_t app_type = 0;
  uint32_t build_id = 0;
  std::string display_name;
  std::string product_version;
  std::string installer_version = kInstallerVersion;
  bool agreed_to_terms = false;
  bool create_desktop_link = true;
  bool create_start_menu_link = true;
  bool auto_start = true;
  wchar_t recommended_ssd_drive = 0;
  std::wstring ssd_drives;
  std::wstring work_dir;       // Windows form
  std::wstring install_path;   // Windows form
  std::wstring data_path;      // Windows form
  std::atomic<bool> cancel_requested{false};
  std::atomic<int32_t> card_state{0};
  std::atomic<int32_t> error_code{0};
  std::atomic<int32_t> detail_code_0{0};
  std::atomic<int32_t> detail_code_1{0};
  std::string current_component;
  // Set with a disk-full failure (the detail code then carries the system's
  // disk-full code): the drive ("C:") and the bytes the install needs there.
  // Written by the engine before it reports the error, like current_component.
  std::wstring low_space_drive;
  uint64_t space_needed = 0;
  cmdline::parser parser;
  int32_t install_mode = 0;
  std::vector<std::string> arguments;  // the program's arguments, the program first

 private:
  GlobalConfig();
};

}  // namespace velmora
