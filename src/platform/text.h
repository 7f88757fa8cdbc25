#pragma once
// Conversions at the boundaries between UTF-8 (engine, reports), wide strings
// (paths, registry names, UI texts; UTF-32 in wchar_t on Linux) and UTF-16LE
// (what the registry stores).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Invalid input sequences become U+FFFD; never throws.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// UTF-16LE bytes of `wide` followed by a terminating NUL code unit (2 bytes).
std::vector<uint8_t> WideToUtf16LeZ(std::wstring_view wide);
// Decodes UTF-16LE bytes up to the first NUL code unit (or the end).
std::wstring Utf16LeToWide(const uint8_t* data, size_t size);

// Case-insensitive comparison the way Windows compares key and file names.
bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::wstring ToUpper(std::wstring_view s);
std::string ToLowerAscii(std::string_view s);

}  // namespace velmora::platform
