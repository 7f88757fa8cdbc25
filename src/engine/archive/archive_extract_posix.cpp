#include "engine/archive/archive_extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace velmora::engine {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// libarchive turns the archive's UTF-16 names into the calling thread's
// multibyte encoding. A program that never chose a locale runs in "C", where
// every name outside ASCII is lost; the host's file names are UTF-8, so the
// thread reads names in UTF-8 while it extracts (its own locale only: the
// rest of the process keeps its own).
class Utf8Names {
 public:
  Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (utf8_ != static_cast<locale_t>(0)) previous_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (utf8_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// libarchive's own code for failures that have no errno value.
constexpr int kMiscError = -1;

ExtractResult Fail(archive* a, const char* what) {
  ExtractResult r;
  r.code = archive_errno(a);
  if (r.code == 0) r.code = kMiscError;
  const char* text = archive_error_string(a);
  r.message = std::string(what) + ": " + (text != nullptr ? text : "unknown error");
  return r;
}

ExtractResult Refuse(const std::string& entry, const char* why) {
  ExtractResult r;
  r.code = kRefusedEntry;
  r.message = "unsafe entry " + entry + ": " + why;
  return r;
}

// Copies the entry's data from the reader to the writer block by block.
int CopyData(archive* in, archive* out) {
  const void* buffer = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(in, &buffer, &size, &offset);
    if (r == ARCHIVE_EOF) return ARCHIVE_OK;
    if (r < ARCHIVE_OK) return r;
    if (archive_write_data_block(out, buffer, size, offset) < ARCHIVE_OK) return ARCHIVE_FATAL;
  }
}

// The sum of the entries' sizes, read from the headers alone (the reader
// still decodes what it skips, but writes nothing); 0 when the archive
// cannot be read to its end.
uint64_t UnpackedBytes(const platform::HeldFile& archive_file) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  if (!in) return 0;
  archive_read_support_format_7zip(in.get());
  archive_read_support_filter_all(in.get());
  const int fd = static_cast<int>(archive_file.native());
  if (::lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(in.get(), fd, 1 << 20) != ARCHIVE_OK) return 0;
  uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return total;
    if (r < ARCHIVE_WARN) return 0;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      total += static_cast<uint64_t>(archive_entry_size(entry));
    }
  }
}

// The modes the installer gives what it unpacks, whatever the archive says:
// folders and files its maker marked executable 0755, other files 0644.
// Nothing is left writable by others, set-user-ID, set-group-ID or sticky:
// the setups run from here with administrator rights.
mode_t OwnMode(archive_entry* entry) {
  const mode_t type = archive_entry_filetype(entry);
  if (type == AE_IFDIR) return 0755;
  return (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
}

// A link of the archive, made once every entry has been seen.
struct PendingLink {
  std::string name;
  std::filesystem::path relative;
  std::filesystem::path target;
};

// Folder-relative paths compared as this system compares names.
std::string Key(const std::filesystem::path& relative) { return relative.lexically_normal().string(); }

// Whether `relative` runs through a link on its way down from `root`: one of
// the archive's links (`links`, all of them by the time this is final), or
// one the folder already held. The same rule as the Windows extraction: no
// entry and no link target may pass through a link, so that where each one
// lands is what its text says (a link "a/b" -> ".." followed by
// "a/b/a/b/../../x" would otherwise climb out of a path that looks inside).
bool RunsThroughLink(const std::filesystem::path& root, const std::filesystem::path& relative,
                     const std::set<std::string>& links, bool include_last) {
  std::filesystem::path at;
  std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
  if (!include_last && !parts.empty()) parts.pop_back();
  for (const std::filesystem::path& part : parts) {
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    at /= part;
    struct stat st {};
    if (links.count(Key(at)) != 0 || (::lstat((root / at).c_str(), &st) == 0 && S_ISLNK(st.st_mode))) return true;
  }
  return false;
}

// Judges the archive's links against all of them, and every path already
// written, then makes the links. A refusal leaves what was written for the
// caller to remove with the folder.
ExtractResult MakeLinks(const std::filesystem::path& root, const std::vector<PendingLink>& pending,
                        const std::set<std::string>& links, const std::vector<std::pair<std::string, bool>>& paths) {
  for (const auto& [name, include_last] : paths) {
    if (RunsThroughLink(root, std::filesystem::path(name), links, include_last)) {
      return Refuse(name, "path runs through a link");
    }
  }
  for (const PendingLink& link : pending) {
    if (RunsThroughLink(root, link.relative, links, /*include_last=*/false)) {
      return Refuse(link.name, "path runs through a link");
    }
    const std::filesystem::path resolved = link.relative.parent_path() / link.target;
    if (link.target.empty() || link.target.has_root_path() || !StaysInside(resolved) ||
        RunsThroughLink(root, resolved, links, /*include_last=*/false)) {
      return Refuse(link.name, "link points outside the target folder");
    }
  }
  for (const PendingLink& link : pending) {
    const std::filesystem::path path = root / link.relative;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ExtractResult{false, ec.value(), "create folder of link " + link.name + ": " + ec.message()};
    if (::symlink(link.target.c_str(), path.c_str()) != 0) {
      const int code = errno;
      return ExtractResult{false, code, "create link " + link.name + ": " + std::strerror(code)};
    }
  }
  return ExtractResult{true, 0, ""};
}

ExtractResult Extract(const platform::HeldFile& archive_file, const std::filesystem::path& target) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return ExtractResult{false, ENOMEM, "out of memory"};
  archive_read_support_format_7zip(in.get());
  archive_read_support_filter_all(in.get());
  // The library's own guards as a second line behind the checks below. The
  // modes are the installer's own (OwnMode), set exactly, not through the
  // process's umask; owners, ACLs, extended attributes and file flags of the
  // archive are never restored. (Entry paths are made absolute below, after
  // they were checked for a root of their own, so the library's guard
  // against absolute paths would refuse every entry and cannot be used.)
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  archive_write_disk_set_standard_lookup(out.get());

  // Read through the held descriptor from its start: the bytes that were
  // verified are the bytes unpacked.
  const int fd = static_cast<int>(archive_file.native());
  if (::lseek(fd, 0, SEEK_SET) != 0) return ExtractResult{false, errno, "seek archive"};
  if (archive_read_open_fd(in.get(), fd, 1 << 20) != ARCHIVE_OK) {
    return Fail(in.get(), "open archive");
  }
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  // The folder's own path may run through links (the drive links of the
  // prefix); resolve them once so the link guard only judges the entries.
  const std::filesystem::path root = ec ? target : std::filesystem::canonical(target, ec);
  if (ec) return ExtractResult{false, ec.value(), "create target folder: " + ec.message()};

  // Links are made last, once every entry is known: a link may come after
  // the entries that would pass through it.
  std::vector<PendingLink> pending;
  std::set<std::string> links;
  std::vector<std::pair<std::string, bool>> written;  // entry paths (and hard link targets, last part included)
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return Fail(in.get(), "read entry");

    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr) return Refuse("(unnamed)", "its name cannot be read as UTF-8");
    const std::string name = raw;
    const std::filesystem::path relative(name);
    if (!StaysInside(relative)) return Refuse(name, "path leaves the target folder");
    if (RunsThroughLink(root, relative, links, /*include_last=*/false)) {
      return Refuse(name, "path runs through a link");
    }
    if (const char* link = archive_entry_symlink(entry); link != nullptr) {
      const std::filesystem::path link_target(link);
      if (link_target.has_root_path() || !StaysInside(relative.parent_path() / link_target)) {
        return Refuse(name, "link points outside the target folder");
      }
      pending.push_back({name, relative, link_target});
      links.insert(Key(relative));
      continue;
    }
    if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      if (!StaysInside(std::filesystem::path(hard)) ||
          RunsThroughLink(root, std::filesystem::path(hard), links, /*include_last=*/true)) {
        return Refuse(name, "hard link points outside the target folder");
      }
      written.emplace_back(hard, true);
      archive_entry_set_hardlink(entry, (root / hard).c_str());
    } else if (const mode_t type = archive_entry_filetype(entry); type != AE_IFREG && type != AE_IFDIR) {
      // Devices, pipes and sockets are no part of a component.
      return Refuse(name, "neither a file, a folder nor a link");
    }
    written.emplace_back(name, false);
    archive_entry_set_perm(entry, OwnMode(entry));
    archive_entry_set_pathname(entry, (root / relative).c_str());

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return Fail(out.get(), "write entry");
    if (archive_entry_size(entry) > 0 || !archive_entry_size_is_set(entry)) {
      if (CopyData(in.get(), out.get()) != ARCHIVE_OK) {
        return archive_errno(out.get()) != 0 ? Fail(out.get(), "write data")
                                             : Fail(in.get(), "read data");
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return Fail(out.get(), "finish entry");
  }
  // Folders get their times and modes here.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return Fail(out.get(), "close");
  return MakeLinks(root, pending, links, written);
}

}  // namespace

ExtractResult ExtractArchive(const platform::HeldFile& archive_file, const std::filesystem::path& target) {
  // Before the readers exist: they pick their name conversion when made.
  const Utf8Names utf8_names;
  ExtractResult r = Extract(archive_file, target);
  if (r.code == ENOSPC) r.unpacked_bytes = UnpackedBytes(archive_file);
  return r;
}

}  // namespace velmora::engine
