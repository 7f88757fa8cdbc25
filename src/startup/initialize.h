#pragma once
// Start-up: the log, the product paths, the global configuration, the
// reporting SDK, the HTTP library and a fresh working folder.

#include <filesystem>

namespace velmora {

// Runs the start-up steps in order. No result: every step logs its own
// trouble and leaves its defaults.
void Initialize();

// curl_global_init once per process; later calls do nothing.
void InitHttpLibraryOnce();

// Empties `folder` (host path) and creates it again. `keep` (the open log
// file) stays; entries that cannot be removed are left.
void ResetWorkFolder(const std::filesystem::path& folder, const std::filesystem::path& keep);

}  // namespace velmora
