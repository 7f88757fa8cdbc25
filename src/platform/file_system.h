#pragma once
// The file-system operations the code above the platform layer needs, on
// host paths. On Linux they are std::filesystem's. On Windows they call the
// system's W functions on the extended-length form (FileApiPath), so that a
// TEMP or data folder past 260 characters works without the system-wide
// long-path setting: MinGW's std::filesystem goes through the C runtime
// (msvcrt's _wstat64, the dirent emulation), which takes long paths only in
// the plain form, and Windows refuses that form past 260 characters.
//
// Paths come in and go out in the caller's own form: the extended form never
// leaves this layer, so it never reaches a log line, a registry value or a
// command line. Errors come back as error codes (cleared on success, as
// std::filesystem's are); nothing throws.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace velmora::platform {

// What a path names. Links are not followed: a link (a reparse point on
// Windows) is kLink, whatever it points at.
enum class FileKind { kNone, kFile, kDirectory, kLink, kOther };

// kNone when nothing is there; an error other than "not found" sets `ec`
// and gives kNone too.
FileKind KindOf(const std::filesystem::path& path, std::error_code& ec);

// Following links.
bool PathExists(const std::filesystem::path& path);
bool IsFolder(const std::filesystem::path& path);

// nullopt (and `ec` set) when the size cannot be read or `path` is no file.
std::optional<uint64_t> FileSize(const std::filesystem::path& path, std::error_code& ec);
std::optional<std::filesystem::file_time_type> LastWriteTime(const std::filesystem::path& path,
                                                             std::error_code& ec);

// A file or an empty folder (a link itself, never its target). False
// without an error when nothing was there.
bool RemovePath(const std::filesystem::path& path, std::error_code& ec);
// A file, or a folder with everything below it (links are removed, never
// followed). The number of entries removed; 0 when nothing was there.
uintmax_t RemoveTree(const std::filesystem::path& path, std::error_code& ec);

// Replaces an existing file at `to`.
bool RenamePath(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
bool CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// True when the folder (and the folders above it) exist afterwards.
bool CreateFolders(const std::filesystem::path& folder, std::error_code& ec);
// One level; true when it was created, false (no error) when it was there.
bool CreateFolder(const std::filesystem::path& folder, std::error_code& ec);

// The entries of a folder as `folder / name`, in the order the system lists
// them; "." and ".." left out.
std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder, std::error_code& ec);

// Free space of the volume holding `path` (a folder or a drive root).
std::optional<std::filesystem::space_info> VolumeSpace(const std::filesystem::path& path, std::error_code& ec);

// The absolute, normalised path, links resolved where the platform's own
// folders use them (Linux: std::filesystem::weakly_canonical; Windows: the
// full path name, normalised: the folders compared are the program's own).
std::filesystem::path NormalisedPath(const std::filesystem::path& path, std::error_code& ec);

}  // namespace velmora::platform
