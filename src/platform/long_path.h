#pragma once
// Paths past 260 characters. Windows' file functions take them without the
// system-wide long-path setting only in the extended-length form "\\?\C:\..."
// ("\\?\UNC\server\share\..." for a share). That form switches off the
// system's own clean-up of the path, so the conversion does it: "/" becomes
// "\", "." and ".." are resolved, doubled separators go.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

// The extended-length form of an absolute Windows path (a drive path or a
// UNC path). A path already in that form, a device path ("\\.\...") and
// anything relative (drive-relative "C:x" and root-relative "\x" among
// them) come back unchanged.
std::wstring ExtendedLengthPath(std::wstring_view path);

// The path as the file functions of this platform take it: on Windows the
// extended-length form of an absolute path, on Linux the path itself.
std::filesystem::path FileApiPath(const std::filesystem::path& path);

}  // namespace velmora::platform
