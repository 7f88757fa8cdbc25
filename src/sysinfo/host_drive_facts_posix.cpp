/*
 * Answers the DriveFacts questions on a Linux host from stat, the mount table and sysfs. The
 * HostDriveFacts constructor reads the mount table once and surveys each letter, which fixes type,
 * disk number and USB answer for the life of the object; disk probes and free space are read anew
 * at each call. Disk numbers are indexes into disks_, which the survey fills as it meets new
 * disks, so a number means something only to the object that gave it.
 */
#include "sysinfo/host_drive_facts.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "platform/win_path.h"

namespace velmora::sysinfo {
namespace {

namespace fs = std::filesystem;

struct MountEntry {
  std::string mount_point;
  std::string fs_type;
  std::string source;
};

// The defaults are the full answer for a letter whose folder cannot be resolved; remote letters
// keep the empty disk and USB answers too.
struct LetterFacts {
  DriveType type = DriveType::kUnknown;
  std::optional<int> disk;
  std::optional<bool> usb;
  fs::path target;
};

// Mount points escape space, tab, newline and backslash as octal.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 so that the value fits in a byte. For example \040 gives 0 * 64 +
    // 4 * 8 + 0 = 32, a space; a backslash without three such digits is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
        field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<MountEntry> ReadMounts(const fs::path& mountinfo) {
  std::vector<MountEntry> mounts;
  std::ifstream in(mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    // id parent maj:min root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string f; fields >> f;) parts.push_back(f);
    // Six fixed fields come first, then any number of optional ones, so the separator is searched
    // for from index 6. With one optional field such as shared:5 the dash is at 7, the type at 8
    // and the source at 9.
    size_t dash = 6;
    while (dash < parts.size() && parts[dash] != "-") ++dash;
    // Without a separator `dash` ends at or past the end of `parts`, so this test also drops lines
    // that are cut short.
    if (parts.size() < 5 || dash + 2 >= parts.size()) continue;
    mounts.push_back({Unescape(parts[4]), parts[dash + 1], Unescape(parts[dash + 2])});
  }
  return mounts;
}

// The mount that holds `path`: the longest mount point above it; the later
// of two equal ones, since it hides the earlier.
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::string& path) {
  // Points into `mounts` and is good only as long as that vector. It stays null when nothing
  // matches, as with an unreadable mount table.
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts) {
    const std::string& mp = m.mount_point;
    // The check for '/' right after the prefix keeps a mount at /mnt/a from claiming /mnt/ab.
    const bool above = mp == "/" || path == mp ||
                       (path.size() > mp.size() && path.starts_with(mp) && path[mp.size()] == '/');
    if (above && (!best || mp.size() >= best->mount_point.size())) best = &m;
  }
  return best;
}

bool IsRemoteFileSystem(const std::string& type) {
  static const char* const kRemote[] = {"nfs",  "nfs4", "cifs", "smb3",      "smbfs", "ncpfs",
                                        "afs",  "ceph", "9p",   "glusterfs", "davfs", "sshfs"};
  for (const char* r : kRemote)
    if (type == r) return true;
  // FUSE file systems (sshfs, rclone, gvfs, ...) have no local disk behind them.
  return type == "fuse" || type.starts_with("fuse.");
}

// Extraction drops the newline that ends a sysfs value. A missing file gives an empty word.
std::string ReadFirstWord(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

std::optional<uint64_t> ReadNumber(const fs::path& file) {
  const std::string word = ReadFirstWord(file);
  // stoull alone would accept "-1" or "12abc", hence the digits-only test; what is left for the
  // catch is a number too large for the type.
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  try {
    return std::stoull(word);
  } catch (...) {
    return std::nullopt;
  }
}

class HostDriveFacts : public DriveFacts {
 public:
  // sources_ has to be set before the loop because Survey looks up sysfs through it. The map's
  // ascending order makes the disk numbers repeatable.
  HostDriveFacts(const std::map<wchar_t, fs::path>& targets, const HostFactSources& sources)
      : sources_(sources) {
    const std::vector<MountEntry> mounts = ReadMounts(sources.mountinfo);
    for (const auto& [letter, target] : targets) {
      letters_.push_back(letter);
      facts_[letter] = Survey(letter, target, mounts);
    }
  }

  std::wstring Letters() override { return letters_; }

  DriveType TypeOf(wchar_t letter) override {
    const auto it = facts_.find(letter);
    return it == facts_.end() ? DriveType::kUnknown : it->second.type;
  }

  std::optional<int> DiskNumberOf(wchar_t letter) override {
    const auto it = facts_.find(letter);
    return it == facts_.end() ? std::nullopt : it->second.disk;
  }

  std::optional<DiskProbes> ProbeDisk(int disk_number) override {
    // nullopt means there is no such disk. A known disk whose files cannot be read gives a
    // DiskProbes with empty fields instead.
    if (disk_number < 0 || static_cast<size_t>(disk_number) >= disks_.size()) return std::nullopt;
    const fs::path queue = disks_[static_cast<size_t>(disk_number)] / "queue";
    DiskProbes probes;
    if (const auto rotational = ReadNumber(queue / "rotational")) probes.seek_penalty = *rotational != 0;
    if (const auto discard = ReadNumber(queue / "discard_max_bytes")) probes.trim_enabled = *discard > 0;
    return probes;
  }

  std::optional<bool> IsUsb(wchar_t letter) override {
    const auto it = facts_.find(letter);
    return it == facts_.end() ? std::nullopt : it->second.usb;
  }

  uint64_t FreeBytes(wchar_t letter) override {
    const auto it = facts_.find(letter);
    if (it == facts_.end() || it->second.type == DriveType::kUnknown) return 0;
    struct statvfs vfs {};
    if (statvfs(it->second.target.c_str(), &vfs) != 0) return 0;
    // POSIX counts f_bavail in units of f_frsize, not f_bsize. Both are widened first so that the
    // product is formed in 64 bits.
    return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  }

 private:
  // The sysfs folder of the block device behind `path`, if there is one.
  std::optional<fs::path> BlockDeviceDir(const fs::path& path, const MountEntry* mount) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    std::optional<fs::path> dir = DevDir(st.st_dev);
    // An anonymous st_dev has no entry under dev/block, so the mount's source is tried next. Its
    // st_rdev is the device the node stands for; its st_dev would be the file system that holds
    // /dev.
    if (!dir && mount && mount->source.starts_with("/dev/")) {
      struct stat dev {};
      if (stat(mount->source.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode)) dir = DevDir(dev.st_rdev);
    }
    return dir;
  }

  std::optional<fs::path> DevDir(dev_t dev) {
    // The entry, for instance 8:1, is a link; resolving it gives the real device folder, whose
    // parents show the disk and the bus.
    const fs::path link = sources_.sysfs / "dev" / "block" /
                          (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
    std::error_code ec;
    fs::path dir = fs::canonical(link, ec);
    if (ec) return std::nullopt;
    return dir;
  }

  // Finds or adds: two partitions of one disk arrive with the same folder and so get the same
  // number.
  int DiskNumber(const fs::path& disk_dir) {
    for (size_t i = 0; i < disks_.size(); ++i)
      if (disks_[i] == disk_dir) return static_cast<int>(i);
    disks_.push_back(disk_dir);
    return static_cast<int>(disks_.size() - 1);
  }

  LetterFacts Survey(wchar_t letter, const fs::path& target, const std::vector<MountEntry>& mounts) {
    LetterFacts f;
    std::error_code ec;
    // Links are resolved first because MountOf compares paths as plain text.
    f.target = fs::canonical(target, ec);
    if (ec || !fs::is_directory(f.target, ec)) return f;  // no root folder: unknown type

    const MountEntry* mount = MountOf(mounts, f.target.string());
    // Remote letters leave before the device lookup and so never take a disk number. C skips both
    // tests and stays fixed even on a network mount.
    if (letter != L'C' && (letter == L'Z' || (mount && IsRemoteFileSystem(mount->fs_type)))) {
      f.type = DriveType::kRemote;
      return f;
    }

    f.type = DriveType::kFixed;
    const std::optional<fs::path> device = BlockDeviceDir(f.target, mount);
    if (!device) return f;  // overlay, tmpfs: fixed, no physical disk
    // A partition's disk is its parent folder; a whole disk (or a mapped
    // device) stands for itself.
    const fs::path disk = fs::exists(*device / "partition", ec) ? device->parent_path() : *device;
    f.disk = DiskNumber(disk);
    // The resolved path names each parent device, so a USB disk has a folder such as usb2 in it.
    f.usb = disk.string().find("/usb") != std::string::npos;
    // Only the type changes here; a removable drive keeps the disk number and USB answer set
    // above.
    if (letter != L'C' && ReadFirstWord(disk / "removable") == "1")
      f.type = disk.filename().string().starts_with("sr") ? DriveType::kCdRom : DriveType::kRemovable;
    return f;
  }

  HostFactSources sources_;
  std::wstring letters_;
  std::map<wchar_t, LetterFacts> facts_;
  std::vector<fs::path> disks_;
};

}  // namespace

std::unique_ptr<DriveFacts> MakeHostDriveFacts(const std::map<wchar_t, fs::path>& targets,
                                               const HostFactSources& sources) {
  return std::make_unique<HostDriveFacts>(targets, sources);
}

// An empty path cannot be resolved, which is how Survey comes to leave such a letter unknown.
std::unique_ptr<DriveFacts> MakeHostDriveFacts() {
  std::map<wchar_t, fs::path> targets;
  for (wchar_t letter : platform::DriveLetters()) {
    // A letter whose target is missing stays in the list with an unknown type.
    targets[letter] = platform::DriveTarget(letter).value_or(fs::path());
  }
  return MakeHostDriveFacts(targets, HostFactSources{});
}

}  // namespace velmora::sysinfo
