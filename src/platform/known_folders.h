#pragma once
// Known folders of a fresh Windows profile, in Windows form.

#include <string>

namespace velmora::platform {

std::wstring ProgramFilesFolder();     // C:\Program Files
std::wstring RoamingAppDataFolder();   // C:\users\<login>\AppData\Roaming
std::wstring TempFolder();             // C:\users\<login>\AppData\Local\Temp
std::wstring ExecutablePath();         // /proc/self/exe mapped back, "" on failure

// The user's login name (the passwd entry, else $USER, else "user").
std::wstring LoginName();

}  // namespace velmora::platform
