#include "platform/known_folders.h"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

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

std::wstring ExecutablePath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return L"";
  return ToWindowsPath(exe).value_or(L"");
}

}  // namespace velmora::platform
