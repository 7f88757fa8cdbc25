/*
 * Carries out the file-system operations mostly through the error_code overloads of
 * std::filesystem, so that failures come back in `ec` or as a plain false. Removing a tree works
 * differently: it opens the parent folder itself and hands the walk to posix::RemoveTreeAt. The
 * functions keep nothing between calls.
 */
#include "platform/file_system.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_tree_posix.h"

namespace velmora::platform {

namespace fs = std::filesystem;

FileKind KindOf(const fs::path& path, std::error_code& ec) {
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) {
    // A path below a plain file, such as "file/x", gives not_a_directory. Like a missing entry it
    // means that nothing is there, so the caller sees no error.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) ec.clear();
    return FileKind::kNone;
  }
  switch (status.type()) {
    case fs::file_type::not_found: return FileKind::kNone;
    case fs::file_type::regular: return FileKind::kFile;
    case fs::file_type::directory: return FileKind::kDirectory;
    case fs::file_type::symlink: return FileKind::kLink;
    default: return FileKind::kOther;
  }
}

bool PathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::optional<uint64_t> FileSize(const fs::path& path, std::error_code& ec) {
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

std::optional<fs::file_time_type> LastWriteTime(const fs::path& path, std::error_code& ec) {
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

bool RemovePath(const fs::path& path, std::error_code& ec) { return fs::remove(path, ec); }

uintmax_t RemoveTree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  // The folder holding `path` is the caller's; from there down every step is
  // opened without following a link, so a folder swapped for a link while
  // the tree is walked stops the walk instead of leading it elsewhere.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = path.filename().string();
  // The walk needs an entry name below the parent. "a/b/" has an empty filename, "a/." names the
  // parent itself and "a/.." the folder above it.
  if (name.empty() || name == "." || name == "..") {
    ec = std::make_error_code(std::errc::invalid_argument);
    return 0;
  }
  const int dirfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    // Without a parent folder there is nothing to remove, which is no error.
    if (errno != ENOENT && errno != ENOTDIR) ec = std::error_code(errno, std::generic_category());
    return 0;
  }
  uintmax_t removed = 0;
  // A failure does not reset `removed`: the caller gets the count as RemoveTreeAt left it, next to
  // the error.
  if (const int error = posix::RemoveTreeAt(dirfd, name, removed); error != 0) {
    ec = std::error_code(error, std::generic_category());
  }
  close(dirfd);
  return removed;
}

bool RenamePath(const fs::path& from, const fs::path& to, std::error_code& ec) {
  fs::rename(from, to, ec);
  return !ec;
}

bool CopyFileOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

bool CreateFolders(const fs::path& folder, std::error_code& ec) {
  fs::create_directories(folder, ec);
  // create_directories returns false for a folder that was already there, so its result is ignored
  // and the folder itself is checked.
  return !ec && fs::is_directory(folder, ec);
}

bool CreateFolder(const fs::path& folder, std::error_code& ec) { return fs::create_directory(folder, ec); }

std::vector<fs::path> FolderEntries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> entries;
  // An error part way ends the loop; the entries read so far are returned with `ec` set.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  return entries;
}

std::optional<fs::space_info> VolumeSpace(const fs::path& path, std::error_code& ec) {
  const fs::space_info info = fs::space(path, ec);
  if (ec) return std::nullopt;
  return info;
}

fs::path NormalisedPath(const fs::path& path, std::error_code& ec) { return fs::weakly_canonical(path, ec); }

}  // namespace velmora::platform
