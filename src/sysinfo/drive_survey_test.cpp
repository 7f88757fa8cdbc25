#include "sysinfo/drive_survey.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora::sysinfo {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

struct FakeDrive {
  DriveType type = DriveType::kFixed;
  std::optional<int> disk;
  std::optional<bool> usb = false;
  uint64_t free_bytes = 0;
};

// Made-up drives and disks; a disk missing from `disks` cannot be opened.
class FakeDriveFacts : public DriveFacts {
 public:
  std::map<wchar_t, FakeDrive> drives;
  std::map<int, DiskProbes> disks;

  std::wstring Letters() override {
    std::wstring letters;
    for (const auto& [letter, drive] : drives) letters.push_back(letter);
    return letters;
  }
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

const DiskProbes kNvme{.seek_penalty = false, .trim_enabled = true, .rotation_rate = 1};
const DiskProbes kHardDisk{.seek_penalty = true, .trim_enabled = false, .rotation_rate = 7200};

TEST(MapDisksToDrives, GroupsFixedLettersByDiskAndLeavesOutTheRest) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = {.disk = 0};
  facts.drives[L'D'] = {.disk = 1};
  facts.drives[L'E'] = {.disk = 0};
  facts.drives[L'F'] = {.type = DriveType::kRemovable, .disk = 2};
  facts.drives[L'G'] = {.disk = std::nullopt};  // volume not answered
  facts.drives[L'Z'] = {.type = DriveType::kRemote, .disk = 0};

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
  const Case cases[] = {
      {"nvme: no seek penalty, trim on", kNvme, true},
      {"hard disk", kHardDisk, false},
      {"7200 rpm alone, other probes silent", {.rotation_rate = 7200}, false},
      {"rotation rate 2 is spinning", {.rotation_rate = 2}, false},
      {"rotation rate 1, others silent", {.rotation_rate = 1}, true},
      {"rotation rate 0 (not reported), others silent", {.rotation_rate = 0}, true},
      {"no probe answers", {}, true},
      {"seek penalty alone", {.seek_penalty = true}, false},
      {"trim off alone", {.trim_enabled = false}, false},
      {"no seek penalty but 5400 rpm", {.seek_penalty = false, .trim_enabled = true, .rotation_rate = 5400}, false},
  };
  for (const Case& c : cases) {
    FakeDriveFacts facts;
    facts.drives[L'D'] = {.disk = 0, .free_bytes = 50 * kGiB};
    facts.disks[0] = c.probes;
    const SolidStateResult r = FindSolidStateDrives(facts, MapDisksToDrives(facts));
    EXPECT_EQ(r.ssd_drives, c.solid_state ? L"D" : L"") << c.name;
    EXPECT_EQ(r.letter, c.solid_state ? L'D' : 0) << c.name;
    EXPECT_EQ(r.free_gib, c.solid_state ? 50u : 0u) << c.name;
  }
}

TEST(FindSolidStateDrives, TwoLettersOnOneSsdBothListedAndTheRoomierWins) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = {.disk = 0, .free_bytes = 30 * kGiB};
  facts.drives[L'D'] = {.disk = 0, .free_bytes = 80 * kGiB + kGiB / 2};
  facts.drives[L'E'] = {.disk = 1, .free_bytes = 900 * kGiB};
  facts.disks[0] = kNvme;
  facts.disks[1] = kHardDisk;

  const SolidStateResult r = FindSolidStateDrives(facts, MapDisksToDrives(facts));
  EXPECT_EQ(r.ssd_drives, L"CD");
  EXPECT_EQ(r.letter, L'D');
  EXPECT_EQ(r.free_gib, 80u);  // whole GiB, rounded down
}

TEST(FindSolidStateDrives, StrictlyMoreAcrossDisksAndZeroGiBNeverWins) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = {.disk = 0, .free_bytes = 40 * kGiB};
  facts.drives[L'D'] = {.disk = 1, .free_bytes = 40 * kGiB + kGiB - 1};  // still 40 GiB
  facts.drives[L'E'] = {.disk = 2, .free_bytes = kGiB - 1};               // 0 GiB
  facts.disks = {{0, kNvme}, {1, kNvme}, {2, kNvme}};

  SolidStateResult r = FindSolidStateDrives(facts, MapDisksToDrives(facts));
  EXPECT_EQ(r.ssd_drives, L"CDE");
  EXPECT_EQ(r.letter, L'C');  // D only ties in whole GiB
  EXPECT_EQ(r.free_gib, 40u);

  FakeDriveFacts empty;
  empty.drives[L'E'] = {.disk = 0, .free_bytes = kGiB - 1};
  empty.disks[0] = kNvme;
  r = FindSolidStateDrives(empty, MapDisksToDrives(empty));
  EXPECT_EQ(r.ssd_drives, L"E");
  EXPECT_EQ(r.letter, 0);
  EXPECT_EQ(r.free_gib, 0u);
}

TEST(FindSolidStateDrives, DiskThatCannotBeOpenedIsSkipped) {
  FakeDriveFacts facts;
  facts.drives[L'C'] = {.disk = 0, .free_bytes = 100 * kGiB};
  facts.drives[L'D'] = {.disk = 1, .free_bytes = 10 * kGiB};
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
      {"most free wins", {{L'C', {.free_bytes = 10 * kGiB}}, {L'D', {.free_bytes = 20 * kGiB}}}, L"D:\\"},
      {"USB drive with the most room is skipped",
       {{L'C', {.free_bytes = 10 * kGiB}}, {L'D', {.usb = true, .free_bytes = 500 * kGiB}}},
       L"C:\\"},
      {"equal D and E: E", {{L'D', {.free_bytes = 7 * kGiB}}, {L'E', {.free_bytes = 7 * kGiB}}}, L"E:\\"},
      {"bytes decide, not whole GiB",
       {{L'D', {.free_bytes = 7 * kGiB + 1}}, {L'E', {.free_bytes = 7 * kGiB}}},
       L"D:\\"},
      {"unanswered bus stays a candidate",
       {{L'C', {.free_bytes = 10 * kGiB}}, {L'D', {.usb = std::nullopt, .free_bytes = 30 * kGiB}}},
       L"D:\\"},
      {"removable, remote and A:/B: are not candidates",
       {{L'A', {.free_bytes = 90 * kGiB}},
        {L'B', {.free_bytes = 90 * kGiB}},
        {L'C', {.free_bytes = 1 * kGiB}},
        {L'E', {.type = DriveType::kRemovable, .free_bytes = 90 * kGiB}},
        {L'Z', {.type = DriveType::kRemote, .free_bytes = 90 * kGiB}}},
       L"C:\\"},
      {"nothing qualifies: A", {{L'D', {.usb = true, .free_bytes = kGiB}}}, L"A:\\"},
      {"no drives at all: A", {}, L"A:\\"},
  };
  for (const Case& c : cases) {
    FakeDriveFacts facts;
    facts.drives = c.drives;
    EXPECT_EQ(FindRoomiestFixedDrive(facts), c.expected) << c.name;
  }
}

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
    facts.drives[L'C'] = {.disk = 0, .free_bytes = 500 * kGiB};
    facts.drives[L'D'] = {.disk = 1, .free_bytes = c.ssd_free};
    facts.disks = {{0, kHardDisk}, {1, kNvme}};
    const DriveChoice choice = ChooseDrives(facts);
    EXPECT_EQ(choice.install_drive, c.install) << c.ssd_free;
    EXPECT_EQ(choice.recommended_ssd_drive, c.recommended) << c.ssd_free;
    EXPECT_EQ(choice.data_drive, L'C') << c.ssd_free;  // data stays on the roomiest drive
    EXPECT_EQ(choice.solid_state.ssd_drives, L"D");
  }
}

}  // namespace
}  // namespace velmora::sysinfo
