#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "platform/own_folder.h"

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

namespace {

// The variable's value when it is set to an absolute path.
std::wstring AbsoluteFromEnvironment(const wchar_t* name) {
  std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
  if (value.empty()) return L"";
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  const bool absolute = value.size() >= 3 && value[1] == L':' && (value[2] == L'\\' || value[2] == L'/');
  return absolute ? value : L"";
}

}  // namespace

std::wstring TempFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetTempPathW(static_cast<DWORD>(std::size(path)), path);
  std::wstring out;
  if (n > 0 && n <= MAX_PATH) {
    out.assign(path, n);
  } else if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
    // GetTempPathW answers no folder past MAX_PATH; the user's TMP (or TEMP)
    // still names it, and the file functions take it in the extended form.
    out = AbsoluteFromEnvironment(L"TMP");
    if (out.empty()) out = AbsoluteFromEnvironment(L"TEMP");
  }
  if (out.size() > 3 && out.back() == L'\\') out.pop_back();  // "C:\x\" -> "C:\x", "C:\" stays
  return out;
}

// An elevated run stages nothing in the user's %TEMP%: anything the user's
// programs can write there could be swapped under the installer.
std::wstring WorkFolder() {
  if (!IsElevated()) return TempFolder() + L"\\Velmora";
  wchar_t windows[MAX_PATH + 1];
  const UINT n = GetSystemWindowsDirectoryW(windows, static_cast<UINT>(std::size(windows)));
  if (n == 0 || n > MAX_PATH) return L"";
  std::wstring out(windows, n);
  if (out.back() == L'\\') out.pop_back();
  return out + L"\\Temp\\Velmora";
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
