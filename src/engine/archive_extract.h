#pragma once
// Unpacks a 7z archive into a folder with libarchive. Entries that would land
// outside the folder (absolute paths, ".." components, links pointing out of
// it) fail the extraction before anything is written for them, and nothing is
// ever written through a link.

#include <filesystem>
#include <string>

namespace velmora::engine {

struct ExtractResult {
  bool ok = false;
  int code = 0;          // libarchive's errno for the failure (its own -1 for refused entries)
  std::string message;   // for the log
};

ExtractResult ExtractArchive(const std::filesystem::path& archive,
                             const std::filesystem::path& target);

// The lexical check used for every entry: `relative` (an entry path, or a link
// target resolved against the entry's folder) stays inside the folder.
bool StaysInside(const std::filesystem::path& relative);

}  // namespace velmora::engine
