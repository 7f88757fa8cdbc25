#pragma once
// The protected folders' access list (folder_access_win.cpp), on its own so
// that its entries can be checked where the system does not keep the lists
// it is given.

#include <windows.h>

#include <vector>

namespace velmora::platform {

// An ACL: administrators and SYSTEM full control, users read and execute
// (unless `users_read` is false), each inherited by files and folders below.
// Empty when it cannot be built.
std::vector<BYTE> ProtectedFolderAcl(bool users_read = true);

}  // namespace velmora::platform
