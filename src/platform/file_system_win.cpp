/*
 * Implements the file-system operations with Windows W functions, handing them paths in the form
 * FileApiPath makes. Two helpers answer different questions: OwnAttributes looks at the entry
 * itself, while TargetInformation opens it and so follows links. The existence and folder checks
 * start with the first and need the second only for a link; deletion does not follow links. These
 * helpers set `ec` only on failure, so their callers must pass in a clear one. Creating folders
 * and removing trees work by recursion through the public functions.
 */
#include "platform/file_system.h"

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/long_path.h"

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

// A name Windows does not accept, or a server or share it cannot find, counts as "nothing there",
// just like a missing file.
bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME;
}

// For system calls only: paths handed back to the caller are built from the caller's own path
// instead.
std::wstring Native(const fs::path& path) { return FileApiPath(path).native(); }

// The attributes of the entry itself (a link is not followed); nullopt with
// no error when nothing is there.
std::optional<DWORD> OwnAttributes(const fs::path& path, std::error_code& ec) {
  const DWORD attributes = GetFileAttributesW(Native(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
  const DWORD error = GetLastError();
  if (!IsNotFound(error)) ec = std::error_code(static_cast<int>(error), std::system_category());
  return std::nullopt;
}

// What a link leads to (for anything else, the entry itself): opening the
// path follows links.
bool TargetInformation(const fs::path& path, BY_HANDLE_FILE_INFORMATION& info, std::error_code& ec) {
  // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS. Asking for attributes alone and
  // sharing everything lets this work on a file that another program has in use.
  HANDLE handle = CreateFileW(Native(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return false;
  }
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  // Taken before CloseHandle, which may change the last error.
  if (!ok) ec = LastError();
  CloseHandle(handle);
  return ok;
}

bool IsFolderEntry(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsLinkEntry(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Deletes the entry itself: a folder (or a link to one) with
// RemoveDirectoryW, anything else with DeleteFileW.
bool DeleteEntry(const fs::path& path, DWORD attributes, std::error_code& ec) {
  const std::wstring native = Native(path);
  // A link to a folder carries the directory bit too, so it goes to RemoveDirectoryW, which
  // removes the link. A real folder must be empty by now, or the call fails.
  const bool ok = IsFolderEntry(attributes) ? RemoveDirectoryW(native.c_str()) : DeleteFileW(native.c_str());
  if (!ok) ec = LastError();
  return ok;
}

}  // namespace

FileKind KindOf(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const std::optional<DWORD> attributes = OwnAttributes(path, ec);
  if (!attributes) return FileKind::kNone;
  // Tested before the directory bit, because a junction has both bits set and would otherwise pass
  // for a folder.
  if (IsLinkEntry(*attributes)) return FileKind::kLink;
  return IsFolderEntry(*attributes) ? FileKind::kDirectory : FileKind::kFile;
}

bool PathExists(const fs::path& path) {
  std::error_code ec;
  const std::optional<DWORD> attributes = OwnAttributes(path, ec);
  if (!attributes) return false;
  if (!IsLinkEntry(*attributes)) return true;
  BY_HANDLE_FILE_INFORMATION info;
  // A link whose target cannot be opened counts as not existing; the error itself is dropped.
  return TargetInformation(path, info, ec);
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  const std::optional<DWORD> attributes = OwnAttributes(path, ec);
  if (!attributes) return false;
  if (!IsLinkEntry(*attributes)) return IsFolderEntry(*attributes);
  BY_HANDLE_FILE_INFORMATION info;
  return TargetInformation(path, info, ec) && IsFolderEntry(info.dwFileAttributes);
}

std::optional<uint64_t> FileSize(const fs::path& path, std::error_code& ec) {
  ec.clear();
  BY_HANDLE_FILE_INFORMATION info;
  if (!TargetInformation(path, info, ec)) return std::nullopt;
  if (IsFolderEntry(info.dwFileAttributes)) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return std::nullopt;
  }
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
  // and low 5 give 4294967296 + 5 = 4294967301 bytes.
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::optional<fs::file_time_type> LastWriteTime(const fs::path& path, std::error_code& ec) {
  ec.clear();
  BY_HANDLE_FILE_INFORMATION info;
  if (!TargetInformation(path, info, ec)) return std::nullopt;
  // FILETIME counts 100 ns ticks from 1601-01-01; the system clock counts
  // from 1970-01-01.
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime);
  // For example, 116444736010000000 ticks leave 10000000 after the subtraction; times 100 that is
  // 1000000000 ns, one second into 1970.
  constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;
  const std::chrono::sys_time<std::chrono::nanoseconds> since_1970{
      std::chrono::nanoseconds((ticks - kTicksFrom1601To1970) * 100)};
  // from_sys moves the time to the file clock's own epoch, so that callers can compare it with
  // file_clock::now().
  return std::chrono::time_point_cast<fs::file_time_type::duration>(
      std::chrono::file_clock::from_sys(since_1970));
}

bool RemovePath(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const std::optional<DWORD> attributes = OwnAttributes(path, ec);
  if (!attributes) return false;
  return DeleteEntry(path, *attributes, ec);
}

uintmax_t RemoveTree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const std::optional<DWORD> attributes = OwnAttributes(path, ec);
  if (!attributes) return 0;
  uintmax_t removed = 0;
  // A link to a folder goes as a link: what it points at is not ours.
  if (IsFolderEntry(*attributes) && !IsLinkEntry(*attributes)) {
    // Held open as itself, without FILE_SHARE_DELETE, while its entries go:
    // nobody can rename it away and put a junction in its place, so the
    // paths below keep naming what lies in this folder.
    HANDLE held = CreateFileW(Native(path).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      ec = LastError();
      return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // Asks the open handle, not the path, which may name something else by now.
    // FILE_FLAG_OPEN_REPARSE_POINT opened a link as itself, so a link shows up as one here.
    const bool still_folder = GetFileInformationByHandle(held, &info) && IsFolderEntry(info.dwFileAttributes) &&
                              !IsLinkEntry(info.dwFileAttributes);
    std::vector<fs::path> entries;
    // The whole list is read before the first deletion, so removing entries cannot disturb the
    // listing.
    if (still_folder) entries = FolderEntries(path, ec);
    // Stops at the first entry that fails. The handle stays open during the recursion, one for
    // each level of depth.
    for (size_t i = 0; still_folder && !ec && i < entries.size(); ++i) removed += RemoveTree(entries[i], ec);
    // Closed before the folder is deleted: an open handle can keep a removed folder's name in
    // place until it is closed.
    CloseHandle(held);
    if (!still_folder) {
      // Swapped for a link since the look above: it goes as one.
      return RemoveTree(path, ec);
    }
    // A folder that could not be emptied stays; the count tells how many entries went before the
    // error.
    if (ec) return removed;
  }
  if (!DeleteEntry(path, *attributes, ec)) return removed;
  return removed + 1;
}

bool RenamePath(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  // MOVEFILE_COPY_ALLOWED lets a file move to another volume, where the system copies it and then
  // deletes the source, so such a move is not a single step.
  if (MoveFileExW(Native(from).c_str(), Native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  ec = LastError();
  return false;
}

bool CopyFileOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (CopyFileW(Native(from).c_str(), Native(to).c_str(), /*bFailIfExists=*/FALSE)) return true;
  ec = LastError();
  return false;
}

bool CreateFolder(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  if (CreateDirectoryW(Native(folder).c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  // The same error comes back when a file has this name, and then it must be reported.
  if (error == ERROR_ALREADY_EXISTS && IsFolder(folder)) return false;
  ec = std::error_code(static_cast<int>(error), std::system_category());
  return false;
}

bool CreateFolders(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  if (IsFolder(folder)) return true;
  const fs::path parent = folder.parent_path();
  // With only "C:\" present, "C:\a\b" recurses up to the root, then creates `a` and `b` on the way
  // back. The parent of a root is the root itself and that of a bare relative name is empty; both
  // end the recursion.
  if (!parent.empty() && parent != folder && !CreateFolders(parent, ec)) return false;
  // The result is ignored because false may only mean that another program created the folder
  // first; the check below decides.
  CreateFolder(folder, ec);
  return !ec && IsFolder(folder);
}

std::vector<fs::path> FolderEntries(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<fs::path> entries;
  std::wstring pattern = Native(folder);
  // "C:\data" becomes "C:\data\*", while a root that already ends in "\" gets just the "*".
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root lists nothing at all, not even "." and "..".
    if (GetLastError() != ERROR_FILE_NOT_FOUND) ec = LastError();
    return entries;
  }
  do {
    const std::wstring_view name = found.cFileName;
    // Joined to `folder` and not to the pattern, so the extended form stays inside.
    if (name != L"." && name != L"..") entries.push_back(folder / found.cFileName);
  } while (FindNextFileW(find, &found));
  // FindNextFileW returns zero both at the end and on failure; only the last error tells them
  // apart, and it must be read before FindClose.
  if (GetLastError() != ERROR_NO_MORE_FILES) ec = LastError();
  FindClose(find);
  return entries;
}

std::optional<fs::space_info> VolumeSpace(const fs::path& path, std::error_code& ec) {
  ec.clear();
  std::wstring native = Native(path);
  // A share's root and any folder of an extended path want the final "\".
  if (!native.empty() && native.back() != L'\\') native += L'\\';
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(native.c_str(), &available, &total, &free)) {
    ec = LastError();
    return std::nullopt;
  }
  // space_info takes capacity, free, available, an order different from that of the system call.
  // `available` is what this user may still write, which a quota can make smaller than `free`.
  return fs::space_info{total.QuadPart, free.QuadPart, available.QuadPart};
}

fs::path NormalisedPath(const fs::path& path, std::error_code& ec) {
  // GetFullPathNameW works on the text alone, at any length.
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path();
  // Works on the text alone: "C:\a\sub\..\b" becomes "C:\a\b" whether or not `sub` exists or is a
  // link.
  return absolute.lexically_normal();
}

}  // namespace velmora::platform
