// The file-system seam on both platforms, in folders past 260 characters:
// on Windows that is where the extended-length form matters (Wine takes any
// form; file_system_win_test.cpp shows the form reaching the system).
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/long_folder_test_support.h"
#include "platform/stdio_file.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

using testing::LongFolder;

// Writes in binary mode, so that Windows does not turn "\n" into "\r\n" and the sizes checked
// later are exact. ASSERT_NE leaves only this helper: the calling test runs on after a failed
// open.
void WriteFile(const fs::path& file, const std::string& text) {
  std::FILE* out = OpenStdioFile(file, "wb");
  ASSERT_NE(out, nullptr) << file.string();
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

// Takes one long folder through the operations in turn. Later steps use the files that earlier
// ones left, so the order matters; ASSERT stops the test where going on would make no sense.
TEST(FileSystem, EveryOperationWorksPastTheOldPathLimit) {
  velmora::testing::TempDir dir;
  const fs::path folder = LongFolder(dir);
  std::error_code ec;
  ASSERT_TRUE(CreateFolders(folder / "sub", ec)) << ec.message();
  EXPECT_TRUE(IsFolder(folder / "sub"));
  const fs::path file = folder / "Velmora.7z";
  WriteFile(file, "12345");

  EXPECT_EQ(KindOf(file, ec), FileKind::kFile);
  EXPECT_EQ(KindOf(folder, ec), FileKind::kDirectory);
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(IsFolder(file));
  // An empty optional does not equal 5, so this fails too when the size cannot be read.
  EXPECT_EQ(FileSize(file, ec), 5u);
  const std::optional<fs::file_time_type> changed = LastWriteTime(file, ec);
  ASSERT_TRUE(changed) << ec.message();
  // Written a moment ago, by the clock the resume check compares with.
  const auto age = fs::file_time_type::clock::now() - *changed;
  // Bounded on both sides, since a mistake in converting between clock epochs can put the time far
  // in the past or far in the future.
  EXPECT_LT(age, std::chrono::minutes(10));
  EXPECT_GT(age, -std::chrono::minutes(10));

  ASSERT_TRUE(CopyFileOver(file, folder / "copy.7z", ec)) << ec.message();
  WriteFile(folder / "old.7z", "old text");
  ASSERT_TRUE(RenamePath(folder / "copy.7z", folder / "old.7z", ec)) << ec.message();
  // "old text" has 8 bytes and the copy 5, so 5 shows that the rename replaced the old file.
  EXPECT_EQ(FileSize(folder / "old.7z", ec), 5u);
  EXPECT_FALSE(PathExists(folder / "copy.7z"));

  std::vector<fs::path> entries = FolderEntries(folder, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The system lists entries in no fixed order. Sorted by character code, "V" comes before "o" and
  // "o" before "s".
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<fs::path>{folder / "Velmora.7z", folder / "old.7z", folder / "sub"}));

  const std::optional<fs::space_info> space = VolumeSpace(folder, ec);
  ASSERT_TRUE(space) << ec.message();
  EXPECT_GT(space->capacity, 0u);
  EXPECT_LE(space->available, space->capacity);

  // `sub` is a real folder here, so resolving ".." on disk (Linux) and in the text alone (Windows)
  // must agree.
  EXPECT_EQ(NormalisedPath(folder / "sub" / ".." / "old.7z", ec), folder / "old.7z");

  ASSERT_TRUE(RemovePath(folder / "old.7z", ec)) << ec.message();
  EXPECT_EQ(KindOf(folder / "old.7z", ec), FileKind::kNone);
  // The long folder's first level: everything below it goes.
  const fs::path top = dir / "long";
  // At least `Velmora.7z`, `sub`, the folder holding them and `long` itself. The exact count
  // depends on how many levels LongFolder makes.
  EXPECT_GE(RemoveTree(top, ec), 4u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(PathExists(top));
}

// Tells "nothing there", which is no error for some operations, from a real failure. Removing a
// missing path gives false with `ec` clear, while renaming one gives false with `ec` set.
TEST(FileSystem, MissingPathsAndWrongKinds) {
  velmora::testing::TempDir dir;
  const fs::path missing = dir / "missing";
  const fs::path file = dir / "file";
  WriteFile(file, "x");
  const struct {
    const char* what;
    std::function<bool(std::error_code&)> call;  // the result as expected
    bool error;
  } cases[] = {
      {"kind of nothing", [&](auto& ec) { return KindOf(missing, ec) == FileKind::kNone; }, false},
      {"kind below a file", [&](auto& ec) { return KindOf(file / "x", ec) == FileKind::kNone; }, false},
      {"remove nothing", [&](auto& ec) { return !RemovePath(missing, ec); }, false},
      {"remove tree of nothing", [&](auto& ec) { return RemoveTree(missing, ec) == 0; }, false},
      {"size of nothing", [&](auto& ec) { return !FileSize(missing, ec); }, true},
      {"size of a folder", [&](auto& ec) { return !FileSize(dir.path(), ec); }, true},
      {"time of nothing", [&](auto& ec) { return !LastWriteTime(missing, ec); }, true},
      {"list nothing", [&](auto& ec) { return FolderEntries(missing, ec).empty(); }, true},
      {"list a file", [&](auto& ec) { return FolderEntries(file, ec).empty(); }, true},
      {"rename nothing", [&](auto& ec) { return !RenamePath(missing, dir / "to", ec); }, true},
      {"copy nothing", [&](auto& ec) { return !CopyFileOver(missing, dir / "to", ec); }, true},
      {"folders below a file", [&](auto& ec) { return !CreateFolders(file / "a" / "b", ec); }, true},
      {"folder over a file", [&](auto& ec) { return !CreateFolder(file, ec); }, true},
      {"folder that is there", [&](auto& ec) { return !CreateFolder(dir.path(), ec); }, false},
      {"folders that are there", [&](auto& ec) { return CreateFolders(dir.path(), ec); }, false},
  };
  // The rows share one folder, so none of them may create `missing` or `to`, or remove `file`.
  for (const auto& c : cases) {
    // A code left from an earlier call is cleared by one that succeeds.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(c.call(ec)) << c.what;
    EXPECT_EQ(static_cast<bool>(ec), c.error) << c.what << ": " << ec.message();
  }
  // The calls that failed must not leave anything behind, neither the missing source nor a
  // destination.
  EXPECT_FALSE(PathExists(missing));
  EXPECT_FALSE(IsFolder(missing));
  EXPECT_FALSE(PathExists(dir / "to"));
}

// A root is a case of its own: on Windows "C:\" already ends in the separator that VolumeSpace
// adds to other folders.
TEST(FileSystem, SpaceOfTheDriveRoot) {
  velmora::testing::TempDir dir;
  std::error_code ec;
  const std::optional<fs::space_info> space = VolumeSpace(dir.path().root_path(), ec);
  ASSERT_TRUE(space) << dir.path().root_path().string() << ": " << ec.message();
  EXPECT_GT(space->capacity, 0u);
}

}  // namespace
}  // namespace velmora::platform
