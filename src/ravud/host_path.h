#pragma once
// The downloader takes and gives paths as UTF-8 text. These turn them into
// the file system's paths and back without going through the ANSI code page,
// which on Windows cannot hold every name.

#include <filesystem>
#include <string>

#include "platform/long_path.h"

namespace ravud {

inline std::filesystem::path HostPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// HostPath as the system's file functions take it: on Windows the
// extended-length form of an absolute path, so that paths past 260
// characters work without the system-wide long-path setting.
inline std::filesystem::path LongPath(const std::string& utf8) {
  return velmora::platform::FileApiPath(HostPath(utf8));
}

inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace ravud
