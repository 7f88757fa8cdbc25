#pragma once
// The folder that holds the machine's state. On Linux it is the prefix, one
// folder that stands in for the Windows machine (drive_c, dosdevices,
// registry.db): $VELMORA_PREFIX, default $HOME/.velmora. On Windows it is the
// Windows folder.

#include <filesystem>

namespace velmora::platform {

// Linux: the prefix folder, created on first use in each process with
// drive_c, dosdevices/c: -> ../drive_c, dosdevices/z: -> / and the Windows
// version values (10, 0, "19045") in the registry. Re-reads VELMORA_PREFIX on
// every call, so tests may switch prefixes.
// Windows: the Windows folder (C:\Windows).
std::filesystem::path PrefixDir();

// Linux: the folder PrefixDir would use, without creating anything.
std::filesystem::path ChosenPrefixDir();

}  // namespace velmora::platform
