/*
 * Chooses the drives for two default paths: data goes to the roomiest fixed drive, and the program
 * goes there too unless a solid-state drive has enough room.
 */
#include "startup/core/default_folders.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace velmora {

DefaultFolders ChooseDefaultFolders(sysinfo::DriveFacts& facts) {
  DefaultFolders out;
  const sysinfo::SolidStateResult ssd =
      sysinfo::FindSolidStateDrives(facts, sysinfo::MapDisksToDrives(facts));
  out.ssd_drives = ssd.ssd_drives;
  const std::wstring roomiest = sysinfo::FindRoomiestFixedDrive(facts);
  const wchar_t t = roomiest.empty() ? L'A' : roomiest[0];

  wchar_t install_drive = t;
  // With 21 GiB free on C and D roomiest, the program goes to C and the data to D; exactly 20 is
  // not enough.
  if (ssd.letter != 0 && ssd.free_gib > 20) {
    install_drive = ssd.letter;
    out.recommended_ssd_drive = ssd.letter;
  }
  out.install_path = fmt::format(L"{}:\\Program Files\\{}\\{}", install_drive, L"Halvorn", L"Velmora");
  out.data_path = fmt::format(L"{}:\\{}", t, L"VelmoraData");
  return out;
}

}  // namespace velmora
