// The libarchive reader, which only the Linux build has, on archives the 7z
// program makes during the test (Windows' decoder: archive_extract_win_test.cpp).

#include "engine/archive/archive_extract.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/test_tools.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;
using testing::RunTool;
using testing::SevenZip;

// Packs `entries` (as given on 7z's command line, relative to `from`) into
// `archive`, keeping links as links and paths as written.
void Pack(const fs::path& from, const fs::path& archive, const std::vector<std::string>& entries) {
  std::vector<std::string> args = {SevenZip(), "a", "-t7z", "-spf", "-snl", archive.string()};
  args.insert(args.end(), entries.begin(), entries.end());
  ASSERT_EQ(RunTool(args, from), 0);
}

TEST(ArchiveExtractLibarchive, UnpacksFoldersFilesModesAndInnerLinks) {
  TempDir dir;
  WriteFile(dir / "src/Setup.exe", "#!/bin/sh\nexit 0\n");
  chmod((dir / "src/Setup.exe").c_str(), 0755);
  WriteFile(dir / "src/data/deep/file.txt", "payload");
  fs::create_symlink("data/deep/file.txt", dir / "src/inner_link");
  Pack(dir / "src", dir / "c.7z", {"Setup.exe", "data", "inner_link"});

  const ExtractResult r = ExtractArchive(dir / "c.7z", dir / "out");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ReadFile(dir / "out/data/deep/file.txt"), "payload");
  EXPECT_EQ(ReadFile(dir / "out/inner_link"), "payload");
  EXPECT_TRUE(fs::is_symlink(dir / "out/inner_link"));
  EXPECT_NE(fs::status(dir / "out/Setup.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST(ArchiveExtractLibarchive, DamagedOrMissingArchiveFailsWithACode) {
  TempDir dir;
  WriteFile(dir / "src/a.txt", std::string(4096, 'x'));
  Pack(dir / "src", dir / "c.7z", {"a.txt"});
  std::string bytes = ReadFile(dir / "c.7z");
  for (size_t i = 32; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  WriteFile(dir / "damaged.7z", bytes);
  WriteFile(dir / "text.7z", "this is not an archive");

  for (const char* name : {"damaged.7z", "text.7z", "missing.7z"}) {
    const ExtractResult r = ExtractArchive(dir / name, dir / "out");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.code, 0) << name;
    EXPECT_FALSE(r.message.empty()) << name;
  }
}

// The program sets no locale; names outside ASCII still arrive whole, and
// the locale of the calling thread is as it was.
TEST(ArchiveExtractLibarchive, NamesOutsideAsciiArriveInUtf8) {
  TempDir dir;
  WriteFile(dir / "src/目录/файл.txt", "payload");
  WriteFile(dir / "src/Ünïcødé Setup.exe", "s");
  Pack(dir / "src", dir / "c.7z", {"目录", "Ünïcødé Setup.exe"});
  const locale_t before = uselocale(static_cast<locale_t>(0));

  const ExtractResult r = ExtractArchive(dir / "c.7z", dir / "out");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ReadFile(dir / "out/目录/файл.txt"), "payload");
  EXPECT_EQ(ReadFile(dir / "out/Ünïcødé Setup.exe"), "s");
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), before);
}

// Each archive holds one entry that would land outside the target folder; the
// extraction fails and nothing appears outside.
TEST(ArchiveExtractLibarchive, RefusesEntriesThatLeaveTheTargetFolder) {
  TempDir dir;
  const fs::path target = dir / "work/sub/target";
  WriteFile(dir / "work/victim.txt", "v");
  WriteFile(dir / "work/sub/plain.txt", "p");
  fs::create_directories(dir / "work/sub/links");
  fs::create_symlink("../../../victim.txt", dir / "work/sub/links/climbs");
  fs::create_symlink("/etc", dir / "work/sub/links/absolute");

  const struct {
    const char* what;
    fs::path from;
    std::vector<std::string> entries;
    fs::path must_not_exist;
  } cases[] = {
      {"dot-dot path", dir / "work/sub", {"../victim.txt"}, dir / "work/sub/victim.txt"},
      {"absolute path", dir / "work/sub", {(dir / "work/victim.txt").string()},
       dir / "work/victim.txt"},
      {"link climbing out", dir / "work/sub/links", {"climbs"}, target / "climbs"},
      {"absolute link", dir / "work/sub/links", {"absolute"}, target / "absolute"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path archive = dir / ("bad" + std::to_string(n++) + ".7z");
    Pack(c.from, archive, c.entries);
    // The victim is gone before extracting, so any write outside would show.
    fs::remove(dir / "work/victim.txt");
    fs::remove_all(target);
    const ExtractResult r = ExtractArchive(archive, target);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.code, 0) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.must_not_exist))) << c.what;
    EXPECT_FALSE(fs::exists(dir / "work/victim.txt")) << c.what;
    WriteFile(dir / "work/victim.txt", "v");
  }
}

}  // namespace
}  // namespace velmora::engine
