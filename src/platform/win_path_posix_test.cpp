/*
 * Checks the mapping between Windows and host paths, and the fresh prefix it rests on, against a
 * real folder tree. Each test makes its own TempPrefix first, since PrefixDir and the drives are
 * looked up through it, and then adds or removes links in dosdevices to change which drives exist.
 * ToHostPath is expected to keep the dosdevices link in its result, while ToWindowsPath resolves
 * links before it compares.
 */
#include "platform/win_path.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

TEST(Prefix, NewPrefixHasDrivesProfileAndWindowsVersion) {
  testing::TempPrefix prefix;
  const fs::path dir = PrefixDir();
  EXPECT_EQ(dir, prefix / "prefix");
  // read_symlink gives the link's own text, so this also checks that the c: link is relative and
  // does not depend on where the prefix lies.
  EXPECT_EQ(fs::read_symlink(dir / "dosdevices" / "c:"), fs::path("../drive_c"));
  EXPECT_EQ(fs::read_symlink(dir / "dosdevices" / "z:"), fs::path("/"));
  EXPECT_TRUE(fs::is_directory(*ToHostPath(TempFolder())));
  EXPECT_TRUE(fs::is_directory(*ToHostPath(RoamingAppDataFolder())));

  constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  EXPECT_EQ(RegReadDword(Hive::LocalMachine, kKey, L"CurrentMajorVersionNumber", 0), 10u);
  // The last argument differs from the expected value in these calls, so getting it back would
  // fail the test.
  EXPECT_EQ(RegReadDword(Hive::LocalMachine, kKey, L"CurrentMinorVersionNumber", 99), 0u);
  EXPECT_EQ(RegReadString(Hive::LocalMachine, kKey, L"CurrentBuildNumber", L""), L"19045");
}

TEST(WinPath, MapsWindowsPathsThroughDosdevices) {
  testing::TempPrefix prefix;
  // Expected paths run through the link itself, not through drive_c, because ToHostPath does not
  // resolve it. In "C:\a\.\b\..\d" the ".." drops b, leaving a and d.
  const fs::path c = PrefixDir() / "dosdevices" / "c:";
  const std::pair<const wchar_t*, fs::path> cases[] = {
      {L"C:\\Program Files\\Halvorn", c / "Program Files" / "Halvorn"},
      {L"c:/users/x/", c / "users" / "x"},
      {L"C:", c},
      {L"C:\\", c},
      {L"C:\\a\\.\\b\\..\\d", c / "a" / "d"},
      // ".." stops at the root of the drive instead of leaving it.
      {L"C:\\..\\..\\etc", c / "etc"},
      {L"Z:\\usr\\bin", PrefixDir() / "dosdevices" / "z:" / "usr" / "bin"},
      {L"C:\\数据", c / "数据"},
  };
  for (const auto& [win, host] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(win)));
    EXPECT_EQ(ToHostPath(win), host);
  }
}

TEST(WinPath, RefusesPathsWithoutADrive) {
  testing::TempPrefix prefix;
  // Each entry fails its own way: no such drive, no colon in second place, no separator after the
  // colon, too short, or a digit as the letter.
  for (const wchar_t* bad : {L"Q:\\x", L"relative\\x", L"\\\\server\\share\\x", L"C:relative", L"", L"1:\\x",
                             L"\\x"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(bad)));
    EXPECT_EQ(ToHostPath(bad), std::nullopt);
  }
  // A dangling link is no drive either.
  fs::create_directory_symlink(prefix / "gone", PrefixDir() / "dosdevices" / "q:");
  // The link exists, but its target was never made, so is_directory answers false for it.
  EXPECT_EQ(ToHostPath(L"Q:\\x"), std::nullopt);
  EXPECT_EQ(DriveLetters(), L"CZ");
}

TEST(WinPath, HostPathsMapBackByLongestDriveTarget) {
  testing::TempPrefix prefix;
  const fs::path data = prefix / "data";
  fs::create_directories(data / "games");
  fs::create_directory_symlink(data, PrefixDir() / "dosdevices" / "d:");
  EXPECT_EQ(DriveLetters(), L"CDZ");
  // The target comes back with links resolved, hence canonical on the expected side; a lower-case
  // letter works as well.
  EXPECT_EQ(DriveTarget(L'd'), fs::canonical(data));

  // Both d: and z: lead to a parent of data/games, and d: wins with more components. The file x.7z
  // need not exist, as only the existing part of a path is resolved.
  const std::pair<fs::path, std::wstring> cases[] = {
      {data / "games" / "x.7z", L"D:\\games\\x.7z"},
      {data, L"D:\\"},
      {PrefixDir() / "drive_c" / "Program Files", L"C:\\Program Files"},
      {PrefixDir() / "dosdevices" / "c:" / "users", L"C:\\users"},
      {"/usr/bin/env", L"Z:\\usr\\bin\\env"},
      {"/", L"Z:\\"},
  };
  for (const auto& [host, win] : cases) {
    SCOPED_TRACE(host.string());
    EXPECT_EQ(ToWindowsPath(host), win);
  }
  // Round trips both ways.
  for (const wchar_t* win : {L"C:\\users\\x\\AppData", L"D:\\games", L"Z:\\tmp"}) {
    // The host path goes through dosdevices, so the way back works only because ToWindowsPath
    // resolves that link to the drive's target.
    const auto host = ToHostPath(win);
    ASSERT_TRUE(host);
    EXPECT_EQ(ToWindowsPath(*host), std::wstring(win));
  }
}

TEST(WinPath, WithoutZNothingOutsideTheDrivesMaps) {
  testing::TempPrefix prefix;
  // Removes the link itself, not the root folder it leads to.
  fs::remove(PrefixDir() / "dosdevices" / "z:");
  EXPECT_EQ(ToWindowsPath("/usr/bin"), std::nullopt);
  EXPECT_EQ(ToWindowsPath(PrefixDir() / "drive_c" / "x"), L"C:\\x");
}

TEST(KnownFolders, FreshProfileInWindowsForm) {
  testing::TempPrefix prefix;
  EXPECT_EQ(ProgramFilesFolder(), L"C:\\Program Files");
  EXPECT_EQ(RoamingAppDataFolder(), L"C:\\users\\" + LoginName() + L"\\AppData\\Roaming");
  EXPECT_EQ(TempFolder(), L"C:\\users\\" + LoginName() + L"\\AppData\\Local\\Temp");
  EXPECT_FALSE(LoginName().empty());
  // The test program itself lives on the host, so it maps through z:.
  const std::wstring exe = ExecutablePath();
  // Searching backwards from position 0 can match only at the start, so 0 means the path begins
  // with the drive.
  EXPECT_EQ(exe.rfind(L"Z:\\", 0), 0u) << exe.size();
  EXPECT_NE(exe.find(L"platform_tests"), std::wstring::npos);
}

}  // namespace
}  // namespace velmora::platform
