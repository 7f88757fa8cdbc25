// ANSI text on Windows: the system's own ANSI code page, converted through
// UTF-16 with the system's conversions.
#include "report/ansi_text.h"

#include <windows.h>

namespace velmora::report {

int SystemAnsiCodePage() { return static_cast<int>(GetACP()); }

std::optional<std::string> AnsiToUtf8(std::string_view text, int code_page) {
  if (text.empty()) return std::string();
  const UINT page = static_cast<UINT>(code_page);
  if (!IsValidCodePage(page)) return std::nullopt;
  const int in_size = static_cast<int>(text.size());
  // Without MB_ERR_INVALID_CHARS a byte the code page does not define becomes
  // the code page's default character instead of failing the whole text.
  const int wide_size = MultiByteToWideChar(page, 0, text.data(), in_size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(page, 0, text.data(), in_size, wide.data(), wide_size);
  const int out_size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (out_size <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(out_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
  return out;
}

}  // namespace velmora::report
