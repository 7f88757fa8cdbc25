#pragma once
// The display adapters of the machine as the system names them: each DRM
// card's PCI vendor and device names from the PCI ids database, else the name
// of its kernel driver.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::ui {

// Distinct names, sorted by byte value. `drm_root` holds card0, card1, ...
// (connector entries such as card0-HDMI-A-1 are outputs, not adapters).
std::vector<std::string> DisplayAdapterNames(const std::filesystem::path& drm_root = "/sys/class/drm",
                                             const std::filesystem::path& pci_ids = "/usr/share/misc/pci.ids");

}  // namespace velmora::ui
