#pragma once
// Folders that the installer, running with administrator rights, writes into
// and runs programs from, made its own before it uses them. A standard user
// can create objects at these paths first (C:\ and %SystemRoot%\Temp let any
// user make folders; Linux: the prefix's drive may be anybody's): a link, a
// junction, a folder of their own with entries of their own, a file or a
// FIFO. Nothing such an object points at is followed or changed here:
//
// - the path is walked from `root` one step at a time, each step opened
//   without following a link (Linux: openat with O_NOFOLLOW; Windows:
//   FILE_FLAG_OPEN_REPARSE_POINT), and the steps stay open during the walk;
// - a step in the middle that is a link or no folder refuses the walk;
//   missing middle steps are created;
// - at the last step a link or anything that is not a folder is removed as
//   itself and a new folder made; an existing folder is handled as asked.
//
// `root` is trusted as it is (a drive root, the system's folder).

#include <filesystem>
#include <string>

namespace velmora::platform {

enum class FolderRights {
  kPrivate,  // administrators and SYSTEM only (Linux: this account, 0700)
  kShared,   // the same, plus read and execute for users (Linux: 0755)
};

enum class ExistingFolder {
  // Kept when it already is ours (owner Administrators with the protected
  // list; Linux: owned by this account with no access for others), so that
  // what an earlier run left there stays; anything else is removed, the
  // tree walked without following links, and made anew. (Windows takes
  // such a folder over as kTakeOver does instead: Wine keeps no owner or
  // list, so removal would lose every partial download on each run.)
  kKeepIfOwn,
  // Taken over where it stands: owner and the protected list (Linux: owner
  // and mode) set on it and on every entry below; links, FIFOs, devices and
  // files with a second hard link below are removed as themselves.
  kTakeOver,
};

struct OwnFolderResult {
  bool ok = false;
  int error = 0;      // the system's error code (errno, or a Win32 code) when !ok
  std::string what;   // when !ok: what went wrong where, for the log
};

OwnFolderResult MakeOwnFolder(const std::filesystem::path& root, const std::filesystem::path& below,
                              FolderRights rights, ExistingFolder existing);

// Whether this process runs with administrator rights (Windows: an elevated
// token; Linux: effective user root).
bool IsElevated();

}  // namespace velmora::platform
