#include "platform/folder_access.h"

#include <system_error>

#include "platform/file_system.h"

namespace velmora::platform {

bool CreateProtectedFolder(const std::filesystem::path& folder, bool protect_existing) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (IsFolder(folder)) return !protect_existing || ProtectFolder(folder);
  // The topmost missing folder: protecting it covers what is made below,
  // and a folder a user could rename or replace never sits in between.
  fs::path topmost = folder;
  while (topmost.has_parent_path() && topmost.parent_path() != topmost &&
         KindOf(topmost.parent_path(), ec) == FileKind::kNone) {
    topmost = topmost.parent_path();
  }
  if (!CreateFolders(folder, ec)) return false;
  return ProtectFolder(topmost);
}

}  // namespace velmora::platform
