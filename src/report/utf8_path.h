#pragma once
// Paths to and from the SDK's UTF-8 text. The SDK's folders and database
// names are UTF-8 (SQLite takes file names in UTF-8 on every platform); a
// path's plain narrow form is the ANSI code page on Windows, which would
// garble a profile folder with Chinese letters.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::report {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace velmora::report
