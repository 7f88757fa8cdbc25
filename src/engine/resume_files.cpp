/*
 * Decides which leftovers of an earlier download stay in the working folder, going by name, kind
 * and age. ResumeFileOwner turns an entry name into a component name, and both KeepForResume and
 * RemoveUnlistedResumeFiles rest on it, so a change to the naming rule alters what is kept and
 * what is deleted. ResumableBytes stands apart and asks the downloader's library how much a
 * partial archive holds.
 */
#include "engine/resume_files.h"

#include <set>
#include <system_error>

#include "platform/file_system.h"
#include "ravud/resume_state.h"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchiveSuffix = ".7z";

// Leaves the name untouched on false. The name must be longer than the suffix, so a bare ".7z" is
// not cut to an empty owner.
bool CutSuffix(std::string& name, std::string_view suffix) {
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  name.resize(name.size() - suffix.size());
  return true;
}

std::string Utf8Name(const fs::path& entry) {
  const std::u8string text = entry.filename().u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::optional<std::string> ResumeFileOwner(const fs::path& entry) {
  std::string name = Utf8Name(entry);
  // NAME.7z.ravud and NAME.7z.efdindex stand for NAME.7z.
  if (!CutSuffix(name, ravud::kTmpFileSuffix)) CutSuffix(name, ravud::kIndexFileSuffix);
  // At most one downloader suffix has gone by now: "A.7z.ravud.efdindex" is down to "A.7z.ravud"
  // and is refused here, as is "A.ravud", cut to "A".
  if (!CutSuffix(name, kArchiveSuffix)) return std::nullopt;
  return name;
}

bool KeepForResume(const fs::path& entry, fs::file_time_type now) {
  if (!ResumeFileOwner(entry)) return false;
  std::error_code ec;
  // A link named like an archive is removed, never followed.
  if (platform::KindOf(entry, ec) != platform::FileKind::kFile) return false;
  const std::optional<fs::file_time_type> changed = platform::LastWriteTime(entry, ec);
  // Without a readable time the age is unknown, and the entry is not kept.
  if (!changed) return false;
  // A time in the future (a clock set back) counts as now.
  return *changed >= now || now - *changed < kResumeMaxAge;
}

int RemoveUnlistedResumeFiles(const fs::path& folder, const std::vector<CompStruct>& components) {
  std::set<std::string> listed;
  for (const CompStruct& comp : components) listed.insert(comp.name);
  std::vector<fs::path> unlisted;
  std::error_code ec;
  for (const fs::path& entry : platform::FolderEntries(folder, ec)) {
    const std::optional<std::string> owner = ResumeFileOwner(entry);
    // An entry without an owner, such as a log, is left alone. With an empty component list every
    // entry that has an owner goes.
    if (owner && listed.count(*owner) == 0) unlisted.push_back(entry);
  }
  int removed = 0;
  for (const fs::path& entry : unlisted) {
    std::error_code remove_ec;
    // Each entry has its own error code and adds at most one to the count, so a failed removal
    // does not stop the rest.
    if (platform::RemoveTree(entry, remove_ec) > 0) ++removed;
  }
  return removed;
}

std::optional<uint64_t> ResumableBytes(const fs::path& archive) {
  const std::u8string text = archive.u8string();
  const std::optional<int64_t> done = ravud::resumableBytes(std::string(text.begin(), text.end()));
  // No readable index stays distinct from an index that reports 0 bytes.
  if (!done) return std::nullopt;
  return static_cast<uint64_t>(*done);
}

}  // namespace velmora::engine
