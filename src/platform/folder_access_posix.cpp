/*
 * Refuses whatever is not itself a folder, a link to one included, then replaces the whole mode,
 * so earlier write access for group and others does not survive.
 */
#include "platform/folder_access.h"

#include <system_error>

namespace velmora::platform {

bool ProtectFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  fs::permissions(folder,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace, ec);
  return !ec;
}

}  // namespace velmora::platform
