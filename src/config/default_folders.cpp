/*
 * Surveys the drives once and builds both folder paths as text from the chosen letters, passing
 * the solid-state findings along for the caller; no folder is created here.
 */
#include "config/default_folders.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace velmora {

DefaultFolders ChooseDefaultFolders(sysinfo::DriveFacts& facts) {
  const sysinfo::DriveChoice choice = sysinfo::ChooseDrives(facts);
  DefaultFolders out;
  out.recommended_ssd_drive = choice.recommended_ssd_drive;
  out.ssd_drives = choice.solid_state.ssd_drives;
  out.install_path =
      fmt::format(L"{}:\\Program Files\\{}\\{}", choice.install_drive, L"Halvorn", L"Velmora");
  out.data_path = fmt::format(L"{}:\\{}", choice.data_drive, L"VelmoraData");
  return out;
}

}  // namespace velmora
