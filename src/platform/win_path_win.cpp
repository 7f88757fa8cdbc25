#include "platform/win_path.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace velmora::platform {

// Windows paths are the host's paths: the mapping only checks that a path is
// absolute, so that a relative one is refused here as it is on Linux.
std::optional<std::filesystem::path> ToHostPath(std::wstring_view windows_path) {
  std::filesystem::path p{std::wstring(windows_path)};
  if (windows_path.empty() || !p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::wstring> ToWindowsPath(const std::filesystem::path& host_path) {
  if (host_path.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(host_path, ec);
  if (ec) return std::nullopt;
  return abs.lexically_normal().make_preferred().wstring();
}

std::wstring DriveLetters() {
  std::wstring letters;
  const DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) letters += static_cast<wchar_t>(L'A' + i);
  return letters;
}

std::optional<std::filesystem::path> DriveTarget(wchar_t letter) {
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z') return std::nullopt;
  if (!(GetLogicalDrives() & (1u << (letter - L'A')))) return std::nullopt;
  return std::filesystem::path(std::wstring{letter, L':', L'\\'});
}

}  // namespace velmora::platform
