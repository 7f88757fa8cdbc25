#pragma once
// Unpacks a 7z archive into a folder: with libarchive on Linux, with the 7-Zip
// C decoder built into the program on Windows. Entries that would land
// outside the folder (absolute paths, ".." components, links pointing out of
// it) fail the extraction before anything is written for them, and nothing is
// ever written through a link.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/held_file.h"

namespace velmora::engine {

struct ExtractResult {
  bool ok = false;
  // Why it failed: -1 for a refused entry; otherwise the system's error code
  // of a file operation (Linux: errno, ENOSPC for a full disk; Windows:
  // GetLastError's, ERROR_DISK_FULL or ERROR_HANDLE_DISK_FULL for a full
  // disk), or on Windows the decoder's own SZ_ERROR_* code for an archive it
  // cannot read.
  int code = 0;
  std::string message;   // for the log
  // After a full disk: the bytes the whole archive unpacks to, the room its
  // extraction needs (0 when it cannot be told).
  uint64_t unpacked_bytes = 0;
};

inline constexpr int kRefusedEntry = -1;

ExtractResult ExtractArchive(const std::filesystem::path& archive,
                             const std::filesystem::path& target);
// The same from an archive held open (read from its start), so that what is
// unpacked is what was verified through the same handle.
ExtractResult ExtractArchive(const platform::HeldFile& archive, const std::filesystem::path& target);

// The lexical check used for every entry: `relative` (an entry path, or a link
// target resolved against the entry's folder) stays inside the folder.
bool StaysInside(const std::filesystem::path& relative);

}  // namespace velmora::engine
