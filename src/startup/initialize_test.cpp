/*
 * Checks the start-up parts that run without a window: what ResetWorkFolder removes and keeps in a
 * real temporary folder, and which front-end each install mode selects.
 */
#include "startup/initialize.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/stdio_file.h"
#include "startup/front_end.h"
#include "startup/headless_install.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(ResetWorkFolderTest, KeepsTheOpenLogAndWhatAnInstallCanResume) {
  testing::TempDir dir;
  const fs::path work = dir / "Velmora";
  testing::WriteFile(work / "velmora_install.log", "earlier runs\n");
  for (const char* kept : {"VelmoraBox.7z", "VelmoraImage.7z.ravud", "VelmoraImage.7z.efdindex"}) {
    testing::WriteFile(work / kept, "partial");
  }
  testing::WriteFile(work / "old.7z", "leftover, too old");
  // Eight days old, so the archive name alone does not save it, while the freshly written
  // VelmoraBox.7z stays.
  fs::last_write_time(work / "old.7z", fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  testing::WriteFile(work / "notes.txt", "leftover");
  testing::WriteFile(work / "VelmoraBox.7z.lock", "leftover");
  testing::WriteFile(work / "sub" / "deep" / "file", "leftover");
  // Named like archives, but not regular files.
  fs::create_directories(work / "folder.7z" / "inside");
  // (Links need a right that Windows users often lack: where none can be
  // made, their absence afterwards proves nothing but costs nothing.)
  std::error_code ec;
  fs::create_symlink(work / "VelmoraBox.7z", work / "link.7z", ec);
  fs::create_symlink(dir / "elsewhere", work / "dangling.7z.efdindex", ec);
  // Opened for appending before the reset, so the folder is emptied while the log is in use, as at
  // start-up.
  std::FILE* log = platform::OpenStdioFile(work / "velmora_install.log", "ab");
  ASSERT_NE(log, nullptr);

  ResetWorkFolder(work, work / "velmora_install.log");

  for (const char* gone : {"old.7z", "notes.txt", "VelmoraBox.7z.lock", "sub", "folder.7z", "link.7z",
                           "dangling.7z.efdindex"}) {
    // symlink_status looks at the link itself. Following it would report the dangling link as
    // missing even if it had been left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / gone))) << gone;
  }
  for (const char* kept : {"VelmoraBox.7z", "VelmoraImage.7z.ravud", "VelmoraImage.7z.efdindex"}) {
    EXPECT_EQ(testing::ReadFile(work / kept), "partial") << kept;
  }
  // Written through the handle opened before the reset. Finding both lines under the old name
  // shows that the file was neither unlinked nor replaced.
  std::fputs("this run\n", log);
  std::fclose(log);
  EXPECT_EQ(testing::ReadFile(work / "velmora_install.log"), "earlier runs\nthis run\n");
}

TEST(ResetWorkFolderTest, CreatesMissingFolder) {
  testing::TempDir dir;
  // An empty `keep` means there is no log to spare; the missing parent "a" has to be created as
  // well.
  ResetWorkFolder(dir / "a" / "Velmora", {});
  EXPECT_TRUE(fs::is_directory(dir / "a" / "Velmora"));
}

TEST(FrontEndTest, ChoiceByInstallMode) {
  const std::pair<int32_t, FrontEndKind> cases[] = {
      {1, FrontEndKind::kPopup},      {2, FrontEndKind::kHeadless},
      {0, FrontEndKind::kMainWindow}, {3, FrontEndKind::kMainWindow},
      {-1, FrontEndKind::kMainWindow},
  };
  for (const auto& [mode, kind] : cases) EXPECT_EQ(FrontEndFor(mode), kind) << mode;
  // Only mode 2 is built here, since the other modes would create a window.
  EXPECT_NE(dynamic_cast<HeadlessInstall*>(CreateFrontEnd(2).get()), nullptr);
}

}  // namespace
}  // namespace velmora
