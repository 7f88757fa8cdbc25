#pragma once
// The folders from which the installer, running with administrator rights,
// later runs programs must not be writable by standard users: one who could
// replace a setup program there would have it run with those rights. A
// folder made under a drive's root inherits write access for every
// authenticated user, so these folders get access rights of their own.

#include <filesystem>

namespace velmora::platform {

// Gives `folder` (host path, existing) its own protected access list:
// full control for administrators and the system, read and execute for
// users, inherited by everything below; owner: the administrators. Nothing
// is inherited from the parent any more. (Linux: the mode becomes rwxr-xr-x.)
// False when the system refuses (the folder keeps what it had).
bool ProtectFolder(const std::filesystem::path& folder);

// Creates `folder` with its missing parents; the topmost folder it creates
// is protected as above (what lies below inherits it), folders that already
// existed keep their rights. With `protect_existing`, an existing `folder`
// is protected as well. False when a folder cannot be made or protected.
bool CreateProtectedFolder(const std::filesystem::path& folder, bool protect_existing);

}  // namespace velmora::platform
