// ANSI text on Linux: the code page follows the locale as Windows would set
// it, and iconv converts.
#include "report/ansi_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace velmora::report {

int AnsiCodePageForLocale(std::string_view name) {
  auto starts = [&](std::string_view p) { return name.substr(0, p.size()) == p; };
  if (starts("zh_CN") || starts("zh_SG")) return 936;
  if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO")) return 950;
  if (starts("ja_")) return 932;
  if (starts("ko_")) return 949;
  return 1252;
}

int SystemAnsiCodePage() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return AnsiCodePageForLocale(v);
  }
  return 1252;
}

std::optional<std::string> AnsiToUtf8(std::string_view text, int code_page) {
  const std::string from = "CP" + std::to_string(code_page);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buf[1024];
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof(buf);
    const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, o - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or a sequence cut short at the end: one byte becomes U+FFFD.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace velmora::report
