/*
 * Checks the folder choice against made-up drives, then a whole GlobalConfig::Init fed by the same
 * fake. The fake answers the survey's questions from a map of letters, so no result in the table
 * depends on the machine's own drives. The last test works on the process-wide configuration, so
 * what it sets stays in place for later tests in the same process.
 */
#include "config/default_folders.h"

#include <map>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "config/global_config.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using sysinfo::DiskProbes;
using sysinfo::DriveType;

// 64-bit from the start, so that products such as 900 * kGiB do not overflow.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Made-up drives: each letter on its own disk, solid-state or spinning.
class FakeDrives : public sysinfo::DriveFacts {
 public:
  struct Drive {
    bool ssd;
    uint64_t free;
    bool usb = false;
  };
  explicit FakeDrives(std::map<wchar_t, Drive> drives) : drives_(std::move(drives)) {}

  std::wstring Letters() override {
    std::wstring out;
    // The map is sorted by letter, so the survey sees "CD" whatever order a case lists its drives
    // in.
    for (const auto& [letter, d] : drives_) out.push_back(letter);
    return out;
  }
  // Even USB drives report as fixed, so only IsUsb can rule them out.
  DriveType TypeOf(wchar_t) override { return DriveType::kFixed; }
  // C gives disk 2 and D gives disk 3; ProbeDisk adds the number to 'A' again to find the drive,
  // so the two must stay in step.
  std::optional<int> DiskNumberOf(wchar_t letter) override { return letter - L'A'; }
  std::optional<DiskProbes> ProbeDisk(int disk) override {
    DiskProbes p;
    // A solid-state drive is one without a seek penalty; the other probes keep their initial
    // state.
    p.seek_penalty = !drives_.at(static_cast<wchar_t>(L'A' + disk)).ssd;
    return p;
  }
  std::optional<bool> IsUsb(wchar_t letter) override { return drives_.at(letter).usb; }
  uint64_t FreeBytes(wchar_t letter) override { return drives_.at(letter).free; }

 private:
  std::map<wchar_t, Drive> drives_;
};

struct FolderCase {
  const char* name;
  std::map<wchar_t, FakeDrives::Drive> drives;
  wchar_t recommended;
  std::wstring ssd_drives;
  std::wstring install_path;
  std::wstring data_path;
};

TEST(DefaultFoldersTest, Table) {
  // The free space limit is tested from both sides: 20 GiB fails, 21 GiB passes, and one byte less
  // than 21 GiB fails because it counts as 20. A drive that fails is still listed in ssd_drives,
  // only not recommended.
  const FolderCase cases[] = {
      {"solid-state drive with exactly 20 GiB free is not used",
       {{L'C', {false, 100 * kGiB}}, {L'D', {true, 20 * kGiB}}},
       0, L"D", L"C:\\Program Files\\Halvorn\\Velmora", L"C:\\VelmoraData"},
      {"21 GiB free is enough",
       {{L'C', {false, 100 * kGiB}}, {L'D', {true, 21 * kGiB}}},
       L'D', L"D", L"D:\\Program Files\\Halvorn\\Velmora", L"C:\\VelmoraData"},
      {"just below 21 GiB counts as 20",
       {{L'C', {false, 100 * kGiB}}, {L'D', {true, 21 * kGiB - 1}}},
       0, L"D", L"C:\\Program Files\\Halvorn\\Velmora", L"C:\\VelmoraData"},
      {"data stays on the roomiest fixed drive",
       {{L'C', {true, 30 * kGiB}}, {L'E', {false, 500 * kGiB}}},
       L'C', L"C", L"C:\\Program Files\\Halvorn\\Velmora", L"E:\\VelmoraData"},
      {"a USB drive is never the data drive",
       {{L'C', {false, 10 * kGiB}}, {L'F', {false, 900 * kGiB, true}}},
       0, L"", L"C:\\Program Files\\Halvorn\\Velmora", L"C:\\VelmoraData"},
  };
  for (const auto& c : cases) {
    FakeDrives drives(c.drives);
    const DefaultFolders f = ChooseDefaultFolders(drives);
    EXPECT_EQ(f.recommended_ssd_drive, c.recommended) << c.name;
    EXPECT_EQ(f.ssd_drives, c.ssd_drives) << c.name;
    EXPECT_EQ(f.install_path, c.install_path) << c.name;
    EXPECT_EQ(f.data_path, c.data_path) << c.name;
  }
}

TEST(GlobalConfigInitTest, FoldersFromTheSurveyAndWorkFolderCreated) {
  testing::TempPrefix prefix;
  // D has 64 GiB free, enough for the install folder, while C with 100 GiB has the most room and
  // gets the data folder.
  FakeDrives drives({{L'C', {false, 100 * kGiB}}, {L'D', {true, 64 * kGiB}}});
  GlobalConfig& config = GlobalConfig::Get();
  config.Init(drives);
  EXPECT_EQ(config.recommended_ssd_drive, L'D');
  EXPECT_EQ(config.ssd_drives, L"D");
  EXPECT_EQ(config.install_path, L"D:\\Program Files\\Halvorn\\Velmora");
  EXPECT_EQ(config.data_path, L"C:\\VelmoraData");
  // Elevated (root; under Wine every program): the system's Temp folder.
  EXPECT_EQ(config.work_dir, platform::WorkFolder());
  EXPECT_EQ(config.work_dir.ends_with(L"\\Temp\\Velmora"), true);
  EXPECT_TRUE(std::filesystem::is_directory(*platform::ToHostPath(config.work_dir)));
  // The configuration parses the real arguments of the test program, so passing it "--mode" or
  // "/S" would change this value.
  EXPECT_EQ(config.install_mode, 0);  // the test program has no installer options
  // 2000 is the field's initial value, which stays when no channel record can be read.
  EXPECT_EQ(config.channel_id, 2000u);  // nor a channel record
}

}  // namespace
}  // namespace velmora
