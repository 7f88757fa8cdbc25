#pragma once
// What a stopped download left beside its target, as callers see it before
// the next start: the names of the downloader's files, and how far the index
// says the download had got.

#include <cstdint>
#include <optional>
#include <string>

namespace ravud {

// Suffixes of the files kept beside the target.
inline constexpr const char kTmpFileSuffix[] = ".ravud";
inline constexpr const char kIndexFileSuffix[] = ".efdindex";

// The bytes done according to the index of `target_file_path` (UTF-8 host
// path), at most its file size; nothing when there is no readable index.
// The index is not checked against any server here: `start` does that and
// discards the partial file when the file behind the URL has changed.
std::optional<int64_t> resumableBytes(const std::string& target_file_path);

}  // namespace ravud
