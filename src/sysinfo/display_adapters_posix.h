#pragma once
// The display adapters of the machine as the system names them: each DRM
// card's PCI vendor and device names from the PCI ids database, else the name
// of its kernel driver.

#include <filesystem>
#include <string>
#include <vector>

#include "sysinfo/display_adapters.h"

namespace velmora::sysinfo {

// Distinct names, sorted by byte value. `drm_root` holds card0, card1, ...
// (connector entries such as card0-HDMI-A-1 are outputs, not adapters).
// DisplayAdapterNames() reads /sys/class/drm and /usr/share/misc/pci.ids.
std::vector<std::string> DisplayAdapterNames(const std::filesystem::path& drm_root,
                                             const std::filesystem::path& pci_ids);

}  // namespace velmora::sysinfo
