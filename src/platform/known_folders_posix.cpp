#include "platform/known_folders.h"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "platform/own_folder.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace velmora::platform {

std::wstring LoginName() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
    return Utf8ToWide(pw->pw_name);
  if (const char* user = std::getenv("USER"); user && *user) return Utf8ToWide(user);
  return L"user";
}

std::wstring ProgramFilesFolder() { return L"C:\\Program Files"; }

std::wstring RoamingAppDataFolder() { return L"C:\\users\\" + LoginName() + L"\\AppData\\Roaming"; }

std::wstring TempFolder() { return L"C:\\users\\" + LoginName() + L"\\AppData\\Local\\Temp"; }

// Root stands for the administrator here: its folder must not lie in a user's
// profile, and the prefix's Windows folder is where Windows keeps its own.
std::wstring WorkFolder() {
  return IsElevated() ? L"C:\\windows\\Temp\\Velmora" : TempFolder() + L"\\Velmora";
}

std::wstring ExecutablePath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return L"";
  return ToWindowsPath(exe).value_or(L"");
}

}  // namespace velmora::platform
