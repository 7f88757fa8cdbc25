#pragma once
// Drive facts read from the host: what each drive letter of the prefix stands
// for, found through the file system behind the letter's target folder.

#include <filesystem>
#include <map>
#include <memory>

#include "sysinfo/drive_survey.h"

namespace velmora::sysinfo {

// Where the host's facts are read; tests point these at made-up trees.
struct HostFactSources {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
};

// Facts for the given letters (upper case) and their target folders.
// - Z: and network or FUSE file systems are remote; C: is always fixed.
// - The block device comes from the target's st_dev (or, for file systems
//   with an anonymous device such as btrfs, the mount's /dev source); its
//   physical disk is the partition's parent in sysfs. Disk numbers are
//   indexes given to distinct disks in letter order.
// - A file system with no block device (overlay, tmpfs) is fixed with no disk.
// - Seek penalty from queue/rotational, TRIM from queue/discard_max_bytes > 0,
//   removable from "removable", USB when the disk's sysfs path runs through a
//   USB controller. The ATA rotation rate is not asked (it needs raw device
//   access) and counts as not answered.
std::unique_ptr<DriveFacts> MakeHostDriveFacts(const std::map<wchar_t, std::filesystem::path>& targets,
                                               const HostFactSources& sources);

}  // namespace velmora::sysinfo
