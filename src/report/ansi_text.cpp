/*
 * Checks text by walking its UTF-8 sequences, and falls back on the system's code page for text
 * that fails the check.
 */
#include "report/ansi_text.h"

namespace velmora::report {

bool IsAcceptedUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    // Narrowed below for four lead bytes, which shuts out overlong forms, surrogates and values
    // above U+10FFFF: E0 80 80 fails because 80 is below A0.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC0 && c <= 0xDF) {
      len = 2;  // C0 and C1 accepted on purpose
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;  // stray continuation byte or F5..FF
    }
    // Must come before the reads at i + 1 and beyond, which could pass the end.
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view text) {
  if (text.empty()) return {};
  if (IsAcceptedUtf8(text)) return std::string(text);
  if (auto converted = AnsiToUtf8(text, SystemAnsiCodePage())) {
    if (IsAcceptedUtf8(*converted)) return *converted;
  }
  return "Invalid UTF-8 String";
}

}  // namespace velmora::report
