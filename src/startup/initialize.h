#pragma once
// Start-up: the log, the product paths, the global configuration, the
// reporting SDK, the HTTP library and a fresh working folder.

#include <filesystem>

namespace velmora {

class SingleInstaller;

// Runs the start-up steps in order; every step logs its own trouble and
// leaves its defaults. False (logged) when another installer runs on this
// machine: then nothing but the log was touched and the process ends.
bool Initialize(SingleInstaller& installer);

// curl_global_init once per process; later calls do nothing.
void InitHttpLibraryOnce();

// Empties `folder` (host path) and creates it again. `keep` (the open log
// file) stays, and so do recent component archives and the downloader's
// partial files beside them, for this run to resume (engine/resume_files.h);
// entries that cannot be removed are left.
void ResetWorkFolder(const std::filesystem::path& folder, const std::filesystem::path& keep);

}  // namespace velmora
