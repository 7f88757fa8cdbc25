/*
 * Runs the drive survey on made-up machines, so that grouping, solid-state detection and the final
 * choice are checked without a real disk. Each test fills a FakeDriveFacts; the solid-state tests
 * pass it through MapDisksToDrives and hand facts and map to FindSolidStateDrives, while
 * FindRoomiestFixedDrive and ChooseDrives take the facts alone. In the fake, a drive's `disk`
 * number is the key into `disks`, and nothing checks that both sides match. Free space goes in as
 * bytes, but the solid-state result comes back in whole GiB.
 */
#include "sysinfo/drive_survey.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora::sysinfo {
namespace {

// The 64-bit start matters: 900 * kGiB needs 40 bits and would overflow in int arithmetic.
constexpr uint64_t kGiB = uint64_t{1} << 30;

struct FakeDrive {
  DriveType type = DriveType::kFixed;
  std::optional<int> disk;
  // Three states: yes, no, and nullopt for a bus query that got no answer. The default is an
  // answered "no".
  std::optional<bool> usb = false;
  uint64_t free_bytes = 0;
};

// Made-up drives and disks; a disk missing from `disks` cannot be opened.
class FakeDriveFacts : public DriveFacts {
 public:
  std::map<wchar_t, FakeDrive> drives;
  std::map<int, DiskProbes> disks;

  // The map iterates by key, so letters come out in ascending order however a test inserted them.
  std::wstring Letters() override {
    std::wstring letters;
    for (const auto& [letter, drive] : drives) letters.push_back(letter);
    return letters;
  }
  // at() throws for a letter the test did not define, so a stray query fails the test instead of
  // passing on a default.
  DriveType TypeOf(wchar_t letter) override { return drives.at(letter).type; }
  std::optional<int> DiskNumberOf(wchar_t letter) override { return drives.at(letter).disk; }
  std::optional<DiskProbes> ProbeDisk(int disk) override {
    const auto it = disks.find(disk);
    if (it == disks.end()) return std::nullopt;
    return it->second;
  }
  std::optional<bool> IsUsb(wchar_t letter) override { return drives.at(letter).usb; }
  uint64_t FreeBytes(wchar_t letter) override { return drives.at(letter).free_bytes; }
};

constexpr std::nullopt_t kSilent = std::nullopt;

DiskProbes Probes(std::optional<bool> seek_penalty, std::optional<bool> trim_enabled,
                  std::optional<int> rotation_rate) {
  DiskProbes p;
  p.seek_penalty = seek_penalty;
  p.trim_enabled = trim_enabled;
  p.rotation_rate = rotation_rate;
  return p;
}

// To set `usb`, the disk and type before it must be spelled out too; std::nullopt keeps "no disk".
FakeDrive Drive(uint64_t free_bytes, std::optional<int> disk = std::nullopt,
                DriveType type = DriveType::kFixed, std::optional<bool> usb = false) {
  FakeDrive d;
  d.type = type;
  d.disk = disk;
  d.usb = usb;
  d.free_bytes = free_bytes;
  return d;
}

// In ATA terms a rotation rate of 1 means a medium that does not rotate; real speeds are given in
// rpm.
const DiskProbes kNvme = Probes(false, true, 1);
const DiskProbes kHardDisk = Probes(true, false, 7200);

// C and E share disk 0 and merge into "CE". Z also names disk 0, so ignoring the type would give
// "CEZ"; G is fixed but has no number to be filed under.
TEST(MapDisksToDrives, GroupsFixedLettersByDiskAndLeavesOutTheRest) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = Drive(0, 0);
  facts.drives[L'D'] = Drive(0, 1);
  facts.drives[L'E'] = Drive(0, 0);
  facts.drives[L'F'] = Drive(0, 2, DriveType::kRemovable);
  facts.drives[L'G'] = Drive(0, std::nullopt);  // volume not answered
  facts.drives[L'Z'] = Drive(0, 0, DriveType::kRemote);

  const DiskMap map = MapDisksToDrives(facts);
  EXPECT_EQ(map, (DiskMap{{0, L"CE"}, {1, L"D"}}));
}

// Which disk probe answers make a disk solid-state.
TEST(FindSolidStateDrives, ProbeAnswersDecideSolidState) {
  struct Case {
    const char* name;
    DiskProbes probes;
    bool solid_state;
  };
  // One answer that speaks for spinning (a seek penalty, TRIM off, or a rate above 1) is enough to
  // rule the disk out, even against two good answers as in the 5400 rpm row. Silence rules nothing
  // out, so a disk with no answers passes.
  const Case cases[] = {
      {"nvme: no seek penalty, trim on", kNvme, true},
      {"hard disk", kHardDisk, false},
      {"7200 rpm alone, other probes silent", Probes(kSilent, kSilent, 7200), false},
      {"rotation rate 2 is spinning", Probes(kSilent, kSilent, 2), false},
      {"rotation rate 1, others silent", Probes(kSilent, kSilent, 1), true},
      {"rotation rate 0 (not reported), others silent", Probes(kSilent, kSilent, 0), true},
      {"no probe answers", Probes(kSilent, kSilent, kSilent), true},
      {"seek penalty alone", Probes(true, kSilent, kSilent), false},
      {"trim off alone", Probes(kSilent, false, kSilent), false},
      {"no seek penalty but 5400 rpm", Probes(false, true, 5400), false},
  };
  for (const Case& c : cases) {
    FakeDriveFacts facts;
    facts.drives[L'D'] = Drive(50 * kGiB, 0);
    facts.disks[0] = c.probes;
    const SolidStateResult r = FindSolidStateDrives(facts, MapDisksToDrives(facts));
    EXPECT_EQ(r.ssd_drives, c.solid_state ? L"D" : L"") << c.name;
    EXPECT_EQ(r.letter, c.solid_state ? L'D' : 0) << c.name;
    EXPECT_EQ(r.free_gib, c.solid_state ? 50u : 0u) << c.name;
  }
}

TEST(FindSolidStateDrives, TwoLettersOnOneSsdBothListedAndTheRoomierWins) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = Drive(30 * kGiB, 0);
  facts.drives[L'D'] = Drive(80 * kGiB + kGiB / 2, 0);
  // E has the most room of all, but its disk spins, so it must not compete.
  facts.drives[L'E'] = Drive(900 * kGiB, 1);
  facts.disks[0] = kNvme;
  facts.disks[1] = kHardDisk;

  const SolidStateResult r = FindSolidStateDrives(facts, MapDisksToDrives(facts));
  EXPECT_EQ(r.ssd_drives, L"CD");
  EXPECT_EQ(r.letter, L'D');
  EXPECT_EQ(r.free_gib, 80u);  // whole GiB, rounded down
}

TEST(FindSolidStateDrives, OnlyStrictlyMoreWinsSoTiesAndZeroGiBDoNot) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = Drive(40 * kGiB, 0);
  // One byte short of 41 GiB, which rounds down to 40 and ties with C although D has more bytes.
  facts.drives[L'D'] = Drive(40 * kGiB + kGiB - 1, 1);  // still 40 GiB
  facts.drives[L'E'] = Drive(kGiB - 1, 2);               // 0 GiB
  facts.disks = {{0, kNvme}, {1, kNvme}, {2, kNvme}};

  SolidStateResult r = FindSolidStateDrives(facts, MapDisksToDrives(facts));
  EXPECT_EQ(r.ssd_drives, L"CDE");
  EXPECT_EQ(r.letter, L'C');  // D only ties in whole GiB
  EXPECT_EQ(r.free_gib, 40u);

  // On one disk too, an equal letter does not replace the earlier one.
  FakeDriveFacts same_disk;
  same_disk.drives[L'C'] = Drive(12 * kGiB, 0);
  same_disk.drives[L'D'] = Drive(12 * kGiB + 5, 0);
  same_disk.disks[0] = kNvme;
  r = FindSolidStateDrives(same_disk, MapDisksToDrives(same_disk));
  EXPECT_EQ(r.letter, L'C');

  // With less than 1 GiB the drive is still listed, but its 0 does not beat the starting 0, so no
  // letter is chosen. A filled ssd_drives therefore does not promise a letter.
  FakeDriveFacts empty;
  empty.drives[L'E'] = Drive(kGiB - 1, 0);
  empty.disks[0] = kNvme;
  r = FindSolidStateDrives(empty, MapDisksToDrives(empty));
  EXPECT_EQ(r.ssd_drives, L"E");
  EXPECT_EQ(r.letter, 0);
  EXPECT_EQ(r.free_gib, 0u);
}

// C's disk is in the map but ProbeDisk gives nullopt for it. That differs from a disk that opens
// and stays silent, which counts as solid-state.
TEST(FindSolidStateDrives, DiskThatCannotBeOpenedIsSkipped) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = Drive(100 * kGiB, 0);
  facts.drives[L'D'] = Drive(10 * kGiB, 1);
  facts.disks[1] = kNvme;  // disk 0 does not open

  const SolidStateResult r = FindSolidStateDrives(facts, MapDisksToDrives(facts));
  EXPECT_EQ(r.ssd_drives, L"D");
  EXPECT_EQ(r.letter, L'D');
  EXPECT_EQ(r.free_gib, 10u);
}

TEST(FindRoomiestFixedDrive, Choices) {
  struct Case {
    const char* name;
    std::map<wchar_t, FakeDrive> drives;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"most free wins", {{L'C', Drive(10 * kGiB)}, {L'D', Drive(20 * kGiB)}}, L"D:\\"},
      {"USB drive with the most room is skipped",
       {{L'C', Drive(10 * kGiB)}, {L'D', Drive(500 * kGiB, std::nullopt, DriveType::kFixed, true)}},
       L"C:\\"},
      {"equal D and E: E", {{L'D', Drive(7 * kGiB)}, {L'E', Drive(7 * kGiB)}}, L"E:\\"},
      {"bytes decide, not whole GiB",
       {{L'D', Drive(7 * kGiB + 1)}, {L'E', Drive(7 * kGiB)}},
       L"D:\\"},
      {"unanswered bus stays a candidate",
       {{L'C', Drive(10 * kGiB)}, {L'D', Drive(30 * kGiB, std::nullopt, DriveType::kFixed, std::nullopt)}},
       L"D:\\"},
      {"removable, remote and A:/B: are not candidates",
       {{L'A', Drive(90 * kGiB)},
        {L'B', Drive(90 * kGiB)},
        {L'C', Drive(1 * kGiB)},
        {L'E', Drive(90 * kGiB, std::nullopt, DriveType::kRemovable)},
        {L'Z', Drive(90 * kGiB, std::nullopt, DriveType::kRemote)}},
       L"C:\\"},
      {"nothing qualifies: A", {{L'D', Drive(kGiB, std::nullopt, DriveType::kFixed, true)}}, L"A:\\"},
      {"no drives at all: A", {}, L"A:\\"},
  };
  for (const Case& c : cases) {
    FakeDriveFacts facts;
    facts.drives = c.drives;
    EXPECT_EQ(FindRoomiestFixedDrive(facts), c.expected) << c.name;
  }
}

// The limit is tested on whole GiB: 21 GiB less one byte rounds down to 20, which is not more than
// 20, so the install drive stays C and nothing is recommended. At 21 GiB both move to D.
TEST(ChooseDrives, SolidStateDriveNeedsMoreThan20GiB) {
  struct Case {
    uint64_t ssd_free;
    wchar_t install;
    wchar_t recommended;
  };
  const Case cases[] = {
      {20 * kGiB, L'C', 0},
      {21 * kGiB - 1, L'C', 0},
      {21 * kGiB, L'D', L'D'},
  };
  for (const Case& c : cases) {
    FakeDriveFacts facts;
    facts.drives[L'C'] = Drive(500 * kGiB, 0);
    facts.drives[L'D'] = Drive(c.ssd_free, 1);
    facts.disks = {{0, kHardDisk}, {1, kNvme}};
    const DriveChoice choice = ChooseDrives(facts);
    EXPECT_EQ(choice.install_drive, c.install) << c.ssd_free;
    EXPECT_EQ(choice.recommended_ssd_drive, c.recommended) << c.ssd_free;
    EXPECT_EQ(choice.data_drive, L'C') << c.ssd_free;  // data stays on the roomiest drive
    // D is reported as solid-state even in the rows where it is too full to be recommended.
    EXPECT_EQ(choice.solid_state.ssd_drives, L"D");
  }
}

}  // namespace
}  // namespace velmora::sysinfo
