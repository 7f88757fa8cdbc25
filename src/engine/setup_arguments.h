#pragma once
// The command line handed to a component's Setup.exe.

#include <map>
#include <string>

namespace velmora::engine {

using SetupOptions = std::map<std::string, std::string>;  // kept in byte order of the names

// "no-create-desktop-link" / "no-create-start-menu-link" (empty values) for
// each shortcut the user switched off.
SetupOptions SetupOptionsFor(bool create_desktop_link, bool create_start_menu_link);

// For each option in name order: "--" + name + " ", then "\"value\" " when the
// value is not empty.
std::wstring BuildSetupArguments(const SetupOptions& options);

}  // namespace velmora::engine
