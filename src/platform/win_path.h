#pragma once
// The one mapping between Windows paths (as the program keeps them) and host
// paths (for file I/O). No other code knows about dosdevices. On Windows the
// two are the same: the mapping is the identity on absolute paths, and the
// drives are the system's logical drives with their roots as targets.

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::platform {

// "C:\Program Files\x" -> <prefix>/dosdevices/c:/Program Files/x (the drive
// letter through dosdevices, "\" to "/"). A relative path, a UNC path or a
// letter without a drive gives nullopt; nothing is guessed. (Windows: the path
// itself when absolute, UNC paths included.)
std::optional<std::filesystem::path> ToHostPath(std::wstring_view windows_path);

// Host path -> Windows path: the drive whose target is the longest prefix of
// the absolute, normalised path wins; z: (/) catches everything. (Windows: the
// absolute, normalised path with "\" separators.)
std::optional<std::wstring> ToWindowsPath(const std::filesystem::path& host_path);

// Drive letters present in dosdevices (upper case, alphabetical), and the host
// folder a letter stands for.
std::wstring DriveLetters();
std::optional<std::filesystem::path> DriveTarget(wchar_t letter);

}  // namespace velmora::platform
