// A component's Setup.exe, unpacked from its archive and started as the
// install stage starts it: the exit code arrives with all 32 bits, and the
// shortcut options arrive as its command line.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive/archive_extract.h"
#include "engine/setup_arguments.h"
#include "support/temp_dir.h"
#include "sysinfo/run_process.h"
#include "testdata/archive_fixtures.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

TEST(SetupRunWin, ExitCodesArriveWithAll32BitsAndOptionsAsTheCommandLine) {
  const struct {
    const char* fixture;
    uint32_t code;
    bool desktop, start_menu;
    const char* args;
  } cases[] = {
      {"setup-0", 0, true, true, ""},
      {"setup-1603", 1603, false, true, "--no-create-desktop-link "},
      {"setup-3221226505", 3221226505u, false, false, "--no-create-desktop-link --no-create-start-menu-link "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "c.7z", std::string(testing::Fixture(c.fixture)));
    const fs::path folder = dir / "Component" / "c";
    const ExtractResult extracted = ExtractArchive(dir / "c.7z", folder);
    ASSERT_TRUE(extracted.ok) << c.fixture << ": " << extracted.message;
    const sysinfo::RunOutcome outcome = sysinfo::RunProcessChecked(
        (folder / "Setup.exe").wstring(), BuildSetupArguments(SetupOptionsFor(c.desktop, c.start_menu)),
        /*wait=*/true, L"");
    EXPECT_TRUE(outcome.started) << c.fixture;
    EXPECT_EQ(outcome.code, c.code) << c.fixture;
    EXPECT_EQ(ReadFile(folder / "args.txt"), c.args) << c.fixture;
  }
}

TEST(SetupRunWin, MissingSetupIsNotStartedAndGivesTheSystemCode) {
  TempDir dir;
  const sysinfo::RunOutcome outcome =
      sysinfo::RunProcessChecked((dir / "Setup.exe").wstring(), L"", /*wait=*/true, L"");
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.code, uint32_t{ERROR_FILE_NOT_FOUND});
}

// What is waited for starts only as a program: a folder named Setup.exe, a
// link to a folder, or an empty file fails to start with the system's code,
// and no shell browser is started and waited for in their place.
TEST(SetupRunWin, EntryThatIsNoProgramFailsToStart) {
  TempDir dir;
  const fs::path folder = dir / "folder" / "Setup.exe";
  fs::create_directories(folder);
  WriteFile(folder / "inside.txt", "x");
  WriteFile(dir / "Empty.exe", "");
  std::vector<fs::path> cases = {folder, dir / "Empty.exe"};
  const fs::path link = dir / "Link.exe";
  const bool linked = CreateSymbolicLinkW(link.c_str(), folder.c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD link_error = GetLastError();
  if (linked) cases.push_back(link);
  for (const fs::path& path : cases) {
    const sysinfo::RunOutcome outcome = sysinfo::RunProcessChecked(path.wstring(), L"", /*wait=*/true, L"");
    EXPECT_FALSE(outcome.started) << path;
    EXPECT_NE(outcome.code, 0u) << path;
  }
  EXPECT_TRUE(linked) << "no link to a folder could be made: error " << link_error;
}

}  // namespace
}  // namespace velmora::engine
