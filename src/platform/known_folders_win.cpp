#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace velmora::platform {
namespace {

// The folder the shell knows by `id`, "" when it has none.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::wstring out;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK && path) out = path;
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::wstring LoginName() {
  wchar_t name[257];  // UNLEN + 1
  DWORD size = static_cast<DWORD>(std::size(name));
  if (GetUserNameW(name, &size) && size > 1) return std::wstring(name, size - 1);
  return L"user";
}

std::wstring ProgramFilesFolder() { return KnownFolder(FOLDERID_ProgramFiles); }

std::wstring RoamingAppDataFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

std::wstring TempFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetTempPathW(static_cast<DWORD>(std::size(path)), path);
  if (n == 0 || n > MAX_PATH) return L"";
  std::wstring out(path, n);
  if (out.size() > 3 && out.back() == L'\\') out.pop_back();  // "C:\x\" -> "C:\x", "C:\" stays
  return out;
}

std::wstring ExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);  // cut short: the path is longer than the buffer
  }
}

}  // namespace velmora::platform
