#include "platform/held_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Linux has no sharing modes: the held descriptor keeps reading the file it
// opened when another one is put in its place, and a link is never opened.
TEST(HeldFilePosix, ReplacementUnderTheNameIsNotRead) {
  velmora::testing::TempDir dir;
  velmora::testing::WriteFile(dir / "a.7z", "verified");
  HeldFile file;
  ASSERT_TRUE(file.Open(dir / "a.7z"));
  velmora::testing::WriteFile(dir / "other", "swapped!");
  fs::rename(dir / "other", dir / "a.7z");
  char buffer[8] = {};
  ASSERT_EQ(file.ReadAt(0, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "verified");

  fs::create_symlink(dir / "a.7z", dir / "link.7z");
  HeldFile link;
  EXPECT_FALSE(link.Open(dir / "link.7z"));
}

// Linux cannot deny writing: a write after the mark, in place or by
// growing the file, shows; reading does not. A file put in the held one's
// place leaves the held bytes as they were, but unlinks the held file, which
// counts as a change too (its change time moves): the cautious side.
TEST(HeldFilePosix, OnlyAWriteToTheHeldFileUndoesItsMark) {
  const struct {
    const char* what;
    void (*change)(const fs::path& file);
    bool unchanged;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"read", [](const fs::path& f) { (void)velmora::testing::ReadFile(f); }, true},
      {"rewritten in place, same size", [](const fs::path& f) { velmora::testing::WriteFile(f, "tampered"); }, false},
      {"appended to",
       [](const fs::path& f) {
         std::ofstream out(f, std::ios::binary | std::ios::app);
         out << "+";
       },
       false},
      {"replaced under its name",
       [](const fs::path& f) {
         velmora::testing::WriteFile(fs::path(f) += ".new", "swapped!");
         fs::rename(fs::path(f) += ".new", f);
       },
       false},
  };
  for (const auto& c : cases) {
    velmora::testing::TempDir dir;
    // Written just before the mark: the mark must still see a write that
    // follows within the same tick of the file clock.
    velmora::testing::WriteFile(dir / "a.7z", "verified");
    HeldFile file;
    ASSERT_TRUE(file.Open(dir / "a.7z"));
    EXPECT_FALSE(file.Unchanged()) << c.what << ": not marked yet";
    ASSERT_TRUE(file.MarkContent());
    c.change(dir / "a.7z");
    EXPECT_EQ(file.Unchanged(), c.unchanged) << c.what;
    ASSERT_TRUE(file.MarkContent());
    EXPECT_TRUE(file.Unchanged()) << c.what << ": marked again";
  }
}

}  // namespace
}  // namespace velmora::platform
