#pragma once
// Walks of a folder tree relative to open folder descriptors (openat and
// friends), never following a link: a link is removed or skipped as itself.
// Used by the file-system seam and the installer's own folders on Linux.

#include <cstdint>
#include <string>

namespace velmora::platform::posix {

// Removes `name` in the folder `dirfd`: a folder with everything below it,
// anything else (a link included) as itself. Adds the entries removed to
// `removed`; 0 or the errno of the first failure.
int RemoveTreeAt(int dirfd, const std::string& name, uintmax_t& removed);

// Makes the tree below the open folder `fd` this account's: links, FIFOs,
// sockets, devices and files with more than one name are removed (changing
// them would change an object elsewhere); folders get `folder_mode`, files
// 0755 when anybody could run them and 0644 otherwise, each owned by the
// effective user. 0 or the errno of the first failure.
int TakeOverBelow(int fd, unsigned folder_mode);

}  // namespace velmora::platform::posix
