#pragma once
// The default install and data folders from a survey of the machine's drives.

#include <string>

#include "sysinfo/drive_survey.h"

namespace velmora {

struct DefaultFolders {
  wchar_t recommended_ssd_drive = 0;  // 0 when the solid-state drive is too small
  std::wstring ssd_drives;
  std::wstring install_path;  // <drive>:\Program Files\Halvorn\Velmora
  std::wstring data_path;     // <t>:\VelmoraData
};

// The best solid-state drive is used for the install folder when it has more
// than 20 GiB free; otherwise, and always for the data folder, the fixed
// non-USB drive with the most free space.
DefaultFolders ChooseDefaultFolders(sysinfo::DriveFacts& facts);

}  // namespace velmora
