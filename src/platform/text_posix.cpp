#include "platform/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace velmora::platform {
namespace {

// Upper-casing must not depend on the locale the program happens to run in:
// key and file names compare the same way everywhere. C.UTF-8 carries the
// Unicode case table; without it only ASCII folds.
locale_t CaseLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

wchar_t UpperChar(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  locale_t loc = CaseLocale();
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
}

}  // namespace

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::wstring ToUpper(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = UpperChar(c);
  return out;
}

}  // namespace velmora::platform
