#pragma once
// Component archives for the pipeline tests, made by each test as it needs
// them. On Linux the real 7z program packs them; a Windows test program
// starts no host program, so there they are written directly in the 7z
// format, stored without compression.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora::engine::testing {

// An entry's name inside the archive (with "/" between folders; it may
// climb out, as in "../x", for hostile archives) and its bytes.
using ArchiveEntry = std::pair<std::string, std::string>;

// Writes `entries` in their order as a 7z archive at `archive`; false (with
// a test failure) when that does not work.
bool PackArchive(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);

// A component's "Setup.exe" (plus what it needs beside it) that writes its
// arguments one per line to "setup-args.txt" (one empty line for none) and
// the folder it was started in to "cwd.txt", both beside itself, and exits
// with `exit_code`.
std::vector<ArchiveEntry> RecordingSetup(uint32_t exit_code);

// The exit code the installer gets from a setup program that exits with
// `code`: all 32 bits on Windows, the low 8 bits on Linux.
uint32_t ExitCodeAsSeen(uint32_t code);

// The HTTP client's system code for a connection that nobody accepts.
extern const uint32_t kConnectionRefused;

}  // namespace velmora::engine::testing
