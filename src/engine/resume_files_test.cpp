/*
 * Pins down the rules for leftovers of an interrupted install: which names count, which entries
 * are kept and which are removed once the manifest is known. The name test works on paths alone,
 * while the other two create real files in a temporary folder. Ages are set through file times
 * against one fixed moment, so no test has to wait.
 */
#include "engine/resume_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

TEST(ResumeFilesTest, OwnerOfAnArchiveAndOfTheDownloaderFilesBesideIt) {
  // "a.b.7z" loses its last suffix alone, giving "a.b". ".7z.ravud" is cut to ".7z", which has no
  // name before the suffix and so no owner. ".7Z" fails because the comparison is case-sensitive.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"VelmoraBox.7z", "VelmoraBox"},
      {"VelmoraBox.7z.ravud", "VelmoraBox"},
      {"VelmoraBox.7z.efdindex", "VelmoraBox"},
      {"a.b.7z", "a.b"},
      {"VelmoraBox.7z.lock", std::nullopt},
      {"VelmoraBox.ravud", std::nullopt},
      {"VelmoraBox.7z.ravud.efdindex", std::nullopt},
      {".7z", std::nullopt},
      {".7z.ravud", std::nullopt},
      {"velmora_install.log", std::nullopt},
      {"VelmoraBox.7Z", std::nullopt},
  };
  for (const auto& [name, owner] : cases) EXPECT_EQ(ResumeFileOwner(fs::path("/w") / name), owner) << name;
}

TEST(ResumeFilesTest, KeepsOnlyRecentRegularFiles) {
  testing::TempDir dir;
  // Taken before the file is written, so the file's own time may be slightly later; KeepForResume
  // treats that as no age at all.
  const auto now = fs::file_time_type::clock::now();
  testing::WriteFile(dir / "a.7z", "x");
  EXPECT_TRUE(KeepForResume(dir / "a.7z", now));
  fs::last_write_time(dir / "a.7z", now + std::chrono::hours(48));  // a clock set back since
  EXPECT_TRUE(KeepForResume(dir / "a.7z", now));
  // 169 hours back, one past the 168 that kResumeMaxAge allows.
  fs::last_write_time(dir / "a.7z", now - kResumeMaxAge - std::chrono::hours(1));
  EXPECT_FALSE(KeepForResume(dir / "a.7z", now));
  // Name and age would both pass here, so the refusal comes from the entry being a directory.
  fs::create_directories(dir / "b.7z");
  EXPECT_FALSE(KeepForResume(dir / "b.7z", now));
  // Recent and a regular file, so the name alone rules it out.
  testing::WriteFile(dir / "c.txt", "x");
  EXPECT_FALSE(KeepForResume(dir / "c.txt", now));
}

TEST(ResumeFilesTest, RemovesWhatBelongsToNoComponentOfTheManifest) {
  testing::TempDir dir;
  for (const char* name : {"VelmoraBox.7z", "VelmoraImage.7z.ravud", "VelmoraImage.7z.efdindex",
                           "OldComponent.7z", "OldComponent.7z.ravud", "velmora_install.log"}) {
    testing::WriteFile(dir / name, "x");
  }
  // VelmoraImage has no whole archive in the folder, which shows that its downloader files are
  // kept on the strength of the manifest name alone.
  std::vector<CompStruct> manifest(2);
  manifest[0].name = "VelmoraBox";
  manifest[1].name = "VelmoraImage";

  // The two are OldComponent's archive and its temporary file, counted separately; the log has no
  // owner, so it is neither removed nor counted.
  EXPECT_EQ(RemoveUnlistedResumeFiles(dir.path(), manifest), 2);

  for (const char* name : {"VelmoraBox.7z", "VelmoraImage.7z.ravud", "VelmoraImage.7z.efdindex",
                           "velmora_install.log"}) {
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "OldComponent.7z"));
  EXPECT_FALSE(fs::exists(dir / "OldComponent.7z.ravud"));
}

}  // namespace
}  // namespace velmora::engine
