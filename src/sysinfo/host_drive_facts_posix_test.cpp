/*
 * Runs MakeHostDriveFacts on real folders in a temporary directory, with an invented mount table
 * and sysfs tree around them. stat still reports the true device of those folders, so the fixture
 * takes that device number and MakeDisk links it to a disk with the attributes a test wants.
 * MakeDisk has to come before Facts(), because the letters are surveyed while the object is being
 * built.
 */
#include "sysinfo/host_drive_facts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "support/temp_dir.h"

namespace velmora::sysinfo {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

// A made-up sysfs in which the temporary folder's own device is a disk that
// the test describes, and a made-up mount table.
class HostDriveFactsTest : public ::testing::Test {
 protected:
  HostDriveFactsTest() {
    // "missing" is left out on purpose, so that G has a target that does not exist.
    for (const char* d : {"c", "d", "remote", "sshfs dir", "z"}) fs::create_directories(dir_ / d);
    sources_.sysfs = dir_ / "sys";
    sources_.mountinfo = dir_ / "mountinfo";
    // The overlay line is the mount that holds c, d and z; its source does not start with /dev/,
    // so the lookup by mount source finds nothing either. The last line has an optional field and
    // an escaped space, the others have neither.
    WriteFile(sources_.mountinfo,
              "22 1 0:30 / / rw,relatime - overlay overlay rw\n"
              "40 22 0:50 / " + (dir_ / "remote").string() + " rw - nfs4 server:/export rw\n"
              "41 22 0:51 / " + dir_.path().string() + "/sshfs\\040dir rw shared:5 - fuse.sshfs u@h:/ rw\n");
    // The subfolders lie on the same device as the temporary folder, so one link serves C and D
    // alike.
    struct stat st {};
    stat(dir_.path().c_str(), &st);
    dev_link_ = sources_.sysfs / "dev" / "block" /
                (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
  }

  // The folder's device is `device` (relative to sysfs/devices); a partition
  // when `partition`, its disk being the parent folder.
  fs::path MakeDisk(const std::string& disk_path, bool partition, const std::string& removable,
                    const std::string& rotational, const std::string& discard) {
    const fs::path disk = sources_.sysfs / "devices" / disk_path;
    WriteFile(disk / "removable", removable + "\n");
    WriteFile(disk / "queue" / "rotational", rotational + "\n");
    WriteFile(disk / "queue" / "discard_max_bytes", discard + "\n");
    fs::path device = disk;
    if (partition) {
      // For sdb this makes sdb/sdb1, the nesting from which the survey goes up to the parent.
      device = disk / (disk.filename().string() + "1");
      WriteFile(device / "partition", "1\n");
    }
    fs::create_directories(dev_link_.parent_path());
    // There is one link per fixture, and creating it again throws, so a test can call MakeDisk
    // only once.
    fs::create_directory_symlink(device, dev_link_);
    return disk;
  }

  std::unique_ptr<DriveFacts> Facts() {
    return MakeHostDriveFacts({{L'C', dir_ / "c"},
                               {L'D', dir_ / "d"},
                               {L'E', dir_ / "remote"},
                               {L'F', dir_ / "sshfs dir"},
                               {L'G', dir_ / "missing"},
                               {L'Z', dir_ / "z"}},
                              sources_);
  }

  TempDir dir_;
  HostFactSources sources_;
  fs::path dev_link_;
};

TEST_F(HostDriveFactsTest, PartitionOnUsbSolidStateDisk) {
  MakeDisk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", true, "0",
           "0", "2147450880");
  auto facts = Facts();

  EXPECT_EQ(facts->Letters(), L"CDEFGZ");
  EXPECT_EQ(facts->TypeOf(L'C'), DriveType::kFixed);
  EXPECT_EQ(facts->TypeOf(L'D'), DriveType::kFixed);
  EXPECT_EQ(facts->TypeOf(L'E'), DriveType::kRemote);  // nfs4
  EXPECT_EQ(facts->TypeOf(L'F'), DriveType::kRemote);  // fuse.sshfs, escaped space in the mount point
  EXPECT_EQ(facts->TypeOf(L'G'), DriveType::kUnknown); // target missing
  EXPECT_EQ(facts->TypeOf(L'Z'), DriveType::kRemote);

  // Both letters sit on the same disk, numbered 0.
  EXPECT_EQ(facts->DiskNumberOf(L'C'), 0);
  EXPECT_EQ(facts->DiskNumberOf(L'D'), 0);
  // A remote letter is never looked up in sysfs, though this folder really lies on the linked
  // device.
  EXPECT_EQ(facts->DiskNumberOf(L'E'), std::nullopt);
  EXPECT_EQ(facts->IsUsb(L'D'), true);

  const std::optional<DiskProbes> probes = facts->ProbeDisk(0);
  ASSERT_TRUE(probes);
  EXPECT_EQ(probes->seek_penalty, false);
  EXPECT_EQ(probes->trim_enabled, true);
  EXPECT_EQ(probes->rotation_rate, std::nullopt);
  // C and D share the only disk found, so 0 is the last valid number.
  EXPECT_EQ(facts->ProbeDisk(1), std::nullopt);

  EXPECT_GT(facts->FreeBytes(L'D'), 0u);
  EXPECT_EQ(facts->FreeBytes(L'G'), 0u);
}

// Both letters sit on a disk marked removable, yet only D takes that type. The path has no usb
// folder, so the USB answer is a definite false.
TEST_F(HostDriveFactsTest, RemovableSpinningWholeDiskButCStaysFixed) {
  MakeDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", false, "1", "1", "0");
  auto facts = Facts();

  EXPECT_EQ(facts->TypeOf(L'C'), DriveType::kFixed);
  EXPECT_EQ(facts->TypeOf(L'D'), DriveType::kRemovable);
  EXPECT_EQ(facts->IsUsb(L'C'), false);
  const std::optional<DiskProbes> probes = facts->ProbeDisk(0);
  ASSERT_TRUE(probes);
  EXPECT_EQ(probes->seek_penalty, true);
  EXPECT_EQ(probes->trim_enabled, false);
}

TEST_F(HostDriveFactsTest, NoBlockDeviceIsFixedWithoutDisk) {
  // No sysfs entry for the device and a mount source that is no device file:
  // what overlay and tmpfs look like.
  auto facts = Facts();
  EXPECT_EQ(facts->TypeOf(L'D'), DriveType::kFixed);
  EXPECT_EQ(facts->DiskNumberOf(L'D'), std::nullopt);
  // Without a disk the bus is not answered, which is not the same as false.
  EXPECT_EQ(facts->IsUsb(L'D'), std::nullopt);
}

// A missing file and a value that is no number both leave their field empty, while the disk itself
// still counts as opened.
TEST_F(HostDriveFactsTest, UnreadableProbesDoNotAnswer) {
  const fs::path disk = MakeDisk("virtual/block/vdb", false, "0", "0", "0");
  fs::remove(disk / "queue" / "rotational");
  WriteFile(disk / "queue" / "discard_max_bytes", "garbage\n");
  auto facts = Facts();
  const std::optional<DiskProbes> probes = facts->ProbeDisk(0);
  ASSERT_TRUE(probes);
  EXPECT_EQ(probes->seek_penalty, std::nullopt);
  EXPECT_EQ(probes->trim_enabled, std::nullopt);
}

}  // namespace
}  // namespace velmora::sysinfo
