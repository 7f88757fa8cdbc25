/*
 * Converts registry types and data between their stored form and the text of the command line. One
 * table of type names serves both directions, and the number and hex helpers serve the formatter
 * and the parser. Numbers and binary data are printed in a form that the parser accepts again.
 * Data that does not fit its numeric type is shown as raw hex bytes, while input that does not fit
 * is refused with an error text.
 */
#include "reg_data.h"

#include <charconv>
#include <cstdio>

#include "platform/text.h"

namespace {

using velmora::platform::RegValue;

// A type added here is recognised by name at once, but ParseRegData also needs a case for it, or
// it answers "unsupported type".
constexpr std::pair<uint32_t, const char*> kTypes[] = {
    {velmora::platform::kRegSz, "REG_SZ"},         {velmora::platform::kRegExpandSz, "REG_EXPAND_SZ"},
    {velmora::platform::kRegBinary, "REG_BINARY"}, {velmora::platform::kRegDword, "REG_DWORD"},
    {velmora::platform::kRegQword, "REG_QWORD"},
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Starts at the last, most significant byte: 10 27 00 00 gives 0x2710, or 10000. Callers check for
// 4 or 8 bytes first, as more would not fit in the result.
uint64_t LittleEndian(const std::vector<uint8_t>& data) {
  uint64_t v = 0;
  for (size_t i = data.size(); i-- > 0;) v = (v << 8) | data[i];
  return v;
}

// Decimal or 0x-hexadecimal, no sign, at most `max`.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& out) {
  int base = 10;
  // The prefix is removed because from_chars does not accept it. A bare "0x" is too short for this
  // branch and fails below as a decimal number with "x" left over.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // The end pointer must reach the end of the text, which refuses "12abc". The limit matters for
  // REG_DWORD: 4294967296 parses as 64 bits but is one too large.
  return ec == std::errc() && ptr == text.data() + text.size() && out <= max;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<uint32_t> ParseRegType(std::string_view name) {
  for (const auto& [type, text] : kTypes)
    if (velmora::platform::EqualsIgnoreCase(name, std::string_view(text))) return type;
  return std::nullopt;
}

std::string RegTypeName(uint32_t type) {
  for (const auto& [t, text] : kTypes)
    if (t == type) return text;
  // Types outside the table still get a printable name; type 7 becomes "REG_TYPE_7".
  return "REG_TYPE_" + std::to_string(type);
}

std::string FormatRegData(const RegValue& value) {
  char buf[32];
  switch (value.type) {
    case velmora::platform::kRegSz:
    case velmora::platform::kRegExpandSz:
      return velmora::platform::WideToUtf8(
          velmora::platform::Utf16LeToWide(value.data.data(), value.data.size()));
    case velmora::platform::kRegDword:
      // A value of the wrong size leaves the switch and is dumped as hex, so its bytes stay
      // visible and are not read as a number.
      if (value.data.size() != 4) break;
      std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(LittleEndian(value.data)));
      return buf;
    case velmora::platform::kRegQword:
      if (value.data.size() != 8) break;
      std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(LittleEndian(value.data)));
      return buf;
    default:
      break;
  }
  return Hex(value.data);
}

// On false, error holds the reason and out must not be used, since binary data may be half filled.
// A break leads to the shared message at the end; the other paths return directly.
bool ParseRegData(uint32_t type, std::string_view text, RegValue& out, std::string& error) {
  uint64_t number = 0;
  switch (type) {
    case velmora::platform::kRegSz:
    case velmora::platform::kRegExpandSz:
      out = RegValue::String(velmora::platform::Utf8ToWide(text), type);
      return true;
    case velmora::platform::kRegDword:
      if (!ParseNumber(text, UINT32_MAX, number)) break;
      out = RegValue::Dword(static_cast<uint32_t>(number));
      return true;
    case velmora::platform::kRegQword:
      if (!ParseNumber(text, UINT64_MAX, number)) break;
      out = RegValue::Qword(number);
      return true;
    case velmora::platform::kRegBinary: {
      // Two digits make one byte, so an odd count is refused. "1f" gives 1 * 16 + 15 = 31, and
      // empty text gives a value of zero bytes.
      if (text.size() % 2 != 0) break;
      out = RegValue{type, {}};
      for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
          error = "invalid REG_BINARY data \"" + std::string(text) + "\" (expected pairs of hex digits)";
          return false;
        }
        out.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      return true;
    }
    default:
      error = "unsupported type " + RegTypeName(type);
      return false;
  }
  error = "invalid " + RegTypeName(type) + " data \"" + std::string(text) + "\"";
  if (type == velmora::platform::kRegBinary) error += " (expected pairs of hex digits)";
  else error += " (expected a decimal or 0x-hexadecimal number that fits)";
  return false;
}
