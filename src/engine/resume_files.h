#pragma once
// What an interrupted install leaves in the working folder for the next run:
// each component's archive (NAME.7z) and the downloader's temporary and index
// files beside it (NAME.7z.ravud, NAME.7z.efdindex). Start-up keeps these and
// removes everything else; the download stage then drops the ones that
// belong to no component of the manifest it got. Nothing kept is trusted: an
// archive is used only once its MD5 matches, a partial file only once the
// downloader's own index checks (size, validator, URL) have passed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/comp_struct.h"

namespace velmora::engine {

// Older leftovers are not worth resuming: the release has likely moved on.
inline constexpr std::chrono::hours kResumeMaxAge{24 * 7};

// The component name (UTF-8) an entry name stands for, or nothing when the
// name is not one of an archive or of its downloader files.
std::optional<std::string> ResumeFileOwner(const std::filesystem::path& entry);

// True for an entry start-up keeps: named as above, a regular file (a link
// is never followed, whatever it points at), and changed less than
// kResumeMaxAge before `now`.
bool KeepForResume(const std::filesystem::path& entry, std::filesystem::file_time_type now);

// Removes the kept entries of `folder` whose owner is no component of
// `components`; returns how many went.
int RemoveUnlistedResumeFiles(const std::filesystem::path& folder,
                              const std::vector<CompStruct>& components);

// The bytes a partial download of `archive` holds according to its index
// (the sum of its slices' done bytes), or nothing when there is no readable
// index. Only a hint for progress, the log and the space estimate: the
// downloader checks the index for itself before it resumes.
std::optional<uint64_t> ResumableBytes(const std::filesystem::path& archive);

}  // namespace velmora::engine
