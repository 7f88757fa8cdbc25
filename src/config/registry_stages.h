#pragma once
// The registry entries the install pipeline writes after the components are
// in place: the uninstall entry, the URL scheme and the auto-start switches.

#include <string_view>

namespace velmora {

// Writes "DisplayIcon", "DisplayName", "DisplayVersion", "Publisher" and
// "UninstallString" under HKLM\<key_name>; each is attempted, true when all
// succeed.
bool WriteUninstallEntry(std::wstring_view key_name, std::wstring_view uninstall_command,
                         std::wstring_view icon, std::wstring_view display_name,
                         std::wstring_view display_version, std::wstring_view publisher);

// The six HKEY_CLASSES_ROOT entries that make links "<scheme>:..." start
// `program_path` with the link as its one argument; each attempted, true when
// all succeed.
bool RegisterUrlProtocol(std::wstring_view scheme, std::wstring_view description,
                         std::wstring_view program_path);

// The product's own entries, from ProductPaths: the uninstall entry
// SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Velmora naming the store
// component's "Uninstall.exe" with `product_version` (UTF-8), and the URL
// scheme "Velmora" starting "VelmoraLauncher.exe". What PostInstall runs.
bool WriteProductUninstallEntry(std::string_view product_version);
bool RegisterProductUrlProtocol();

// "VelmoraAutoStartSwitch" and "AppStoreAutoStartSwitch" (REG_QWORD 1 or 0)
// under the settings key; true when both writes succeed.
bool WriteAutoStartSwitches(bool auto_start);

}  // namespace velmora
