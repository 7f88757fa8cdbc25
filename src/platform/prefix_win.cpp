#include "platform/prefix.h"

#include <windows.h>

#include <string>

namespace velmora::platform {

// Windows keeps the machine's state (the registry hives among it) in its own
// folder, so that is what stands where Linux has the prefix.
std::filesystem::path PrefixDir() {
  wchar_t path[MAX_PATH + 1];
  const UINT n = GetSystemWindowsDirectoryW(path, static_cast<UINT>(std::size(path)));
  if (n == 0 || n > MAX_PATH) return L"C:\\Windows";
  return std::filesystem::path(std::wstring(path, n));
}

}  // namespace velmora::platform
