#include "platform/text.h"

#include <windows.h>

namespace velmora::platform {

// The comparison the registry and the file system use: ordinal, one code unit
// against one, upper-cased by the system's own table.
bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring ToUpper(std::wstring_view s) {
  std::wstring out(s);
  if (out.empty()) return out;
  // Upper-casing keeps the length: each code unit maps to one.
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.data(), static_cast<int>(s.size()),
                              out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (n != static_cast<int>(s.size())) out.assign(s);
  return out;
}

}  // namespace velmora::platform
