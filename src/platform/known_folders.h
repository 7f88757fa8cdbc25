#pragma once
// Known folders in Windows form. On Windows the shell's own; on Linux those of
// a fresh Windows profile in the prefix. "" when the system has none.

#include <string>

namespace velmora::platform {

std::wstring ProgramFilesFolder();     // C:\Program Files
std::wstring RoamingAppDataFolder();   // C:\users\<login>\AppData\Roaming
std::wstring TempFolder();             // C:\users\<login>\AppData\Local\Temp, no trailing "\"
std::wstring ExecutablePath();
// The installer's working folder (archives, log, what it runs): in an
// elevated run a folder of its own below the system's Temp folder
// (%SystemRoot%\Temp\Velmora; Linux as root: C:\windows\Temp\Velmora of the
// prefix), else <TempFolder>\Velmora.
std::wstring WorkFolder();         // this program's file, "" on failure

// The user's login name (Linux: the passwd entry, else $USER; "user" when
// nothing answers).
std::wstring LoginName();

}  // namespace velmora::platform
