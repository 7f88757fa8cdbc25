/*
 * Converts text one code point at a time, so the same loops serve a 16-bit and a 32-bit wchar_t.
 * Decoding reads a sequence or a surrogate pair, yields U+FFFD where that gives no valid code
 * point and goes on behind it; the append helpers then write the result in the target form.
 * Nothing is kept between calls, and each loop turn uses up at least one unit of input, so broken
 * text cannot stall it.
 */
#include "platform/text.h"

#include <type_traits>

namespace velmora::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// D800 to DFFF are halves of UTF-16 pairs, not characters, so they are refused like values above
// U+10FFFF.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The lead byte carries the length mark and the top bits, each further byte six more bits under
// 0x80. U+00C4 gives C3 84, U+1F600 gives F0 9F 98 80.
void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// One code point to the wide form: itself where wchar_t holds 32 bits, a
// surrogate pair above U+FFFF where it holds UTF-16 (Windows).
void AppendWide(std::wstring& out, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      // Taking off 0x10000 leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, then D83D
      // and DE00.
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 | (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 | (c & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(c));
}

// The code point at `i` of a wide text, moving `i` past it; a surrogate that
// is not half of a pair reads as U+FFFD.
char32_t NextScalar(std::wstring_view wide, size_t& i) {
  auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i++]));
  // A 32-bit wchar_t never joins pairs, so there each half reads as U+FFFD. The size check keeps a
  // high half at the end from reading past the text.
  if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i < wide.size()) {
    const auto lo = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
  }
  return IsScalar(c) ? c : kReplacement;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  // Enough for any input: a sequence never gives more units than it has bytes.
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<wchar_t>(b0));
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0;
    // The smallest value that needs this length. A smaller result is an overlong form: C0 AF
    // decodes to 0x2F, below 0x80, and so does not pass as "/".
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
      // A continuation byte without a lead, or F8 to FF: one U+FFFD per byte.
      AppendWide(out, kReplacement);
      ++i;
      continue;
    }
    int got = 1;
    // Stops before a byte that is no continuation, so in E5 BE 62 `got` ends at 2 and 62 is read
    // next as "b".
    while (got < len && i + got < n &&
           (static_cast<unsigned char>(utf8[i + got]) & 0xC0) == 0x80) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + got]) & 0x3F);
      ++got;
    }
    if (got < len || c < min || !IsScalar(c)) {
      AppendWide(out, kReplacement);
      i += got;  // skip the malformed sequence as far as it went
      continue;
    }
    AppendWide(out, c);
    i += len;
  }
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();) AppendUtf8(out, NextScalar(wide, i));
  return out;
}

std::vector<uint8_t> WideToUtf16LeZ(std::wstring_view wide) {
  std::vector<uint8_t> out;
  // Only an estimate: with a 32-bit wchar_t, a character above U+FFFF takes four bytes.
  out.reserve(wide.size() * 2 + 2);
  auto unit = [&out](uint16_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (size_t i = 0; i < wide.size();) {
    char32_t c = NextScalar(wide, i);
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(static_cast<uint16_t>(0xD800 | (c >> 10)));
      unit(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      unit(static_cast<uint16_t>(c));
    }
  }
  unit(0);
  return out;
}

std::wstring Utf16LeToWide(const uint8_t* data, size_t size) {
  std::wstring out;
  // An odd last byte is half a unit and is dropped.
  const size_t units = size / 2;
  for (size_t i = 0; i < units; ++i) {
    const uint16_t u = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (u == 0) break;
    // The low half is read only when a whole unit follows, which keeps the read within `size`.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint16_t lo = static_cast<uint16_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendWide(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // The unit after a lone half is not consumed; it gets its own turn and may be the ending NUL.
    if (u >= 0xD800 && u <= 0xDFFF) {
      AppendWide(out, kReplacement);
      continue;
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

// Both sides are decoded first so that letters beyond ASCII fold too; a malformed sequence takes
// part as U+FFFD.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(Utf8ToWide(a), Utf8ToWide(b));
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  // The bytes of multi-byte UTF-8 characters are outside A to Z, so they stay whole.
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace velmora::platform
