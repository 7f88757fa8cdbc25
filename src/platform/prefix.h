#pragma once
// The prefix: one folder that holds all Windows machine state (drive_c,
// dosdevices, registry.db). $VELMORA_PREFIX, default $HOME/.velmora.

#include <filesystem>

namespace velmora::platform {

// The prefix folder, created on first use in each process with drive_c,
// dosdevices/c: -> ../drive_c, dosdevices/z: -> / and the Windows version
// values (10, 0, "19045") in the registry. Re-reads VELMORA_PREFIX on every
// call, so tests may switch prefixes.
std::filesystem::path PrefixDir();

// The folder PrefixDir would use, without creating anything.
std::filesystem::path ChosenPrefixDir();

// <prefix>/registry.db
std::filesystem::path RegistryDbPath();

}  // namespace velmora::platform
