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

// A link that stays inside by its text, reached through another link that
// also stays inside: "a/b" -> ".." makes "a/b/a/b/../.." the folder above
// the target. Refused as the Windows extraction refuses it, in either
// order of the two entries, and nothing is made that leads outside.
TEST(ArchiveExtractLibarchive, RefusesALinkThatPassesThroughAnotherLink) {
  TempDir dir;
  const fs::path target = dir / "work/target";
  WriteFile(dir / "outside", "#!/bin/sh\necho owned\n");
  fs::permissions(dir / "outside", fs::perms(0600));
  // Packed from a folder as deep as the target, where it leads to the same
  // outside file.
  const fs::path src = dir / "work/src";
  fs::create_directories(src / "a");
  fs::create_symlink("..", src / "a/b");
  fs::create_symlink("a/b/a/b/../../outside", src / "Setup.exe");
  ASSERT_EQ(fs::canonical(src / "Setup.exe"), fs::canonical(dir / "outside"));
  const std::vector<std::string> orders[] = {{"a/b", "Setup.exe"}, {"Setup.exe", "a/b"}};
  int n = 0;
  for (const auto& order : orders) {
    const fs::path archive = dir / ("links" + std::to_string(n++) + ".7z");
    Pack(src, archive, order);
    fs::remove_all(target);
    const ExtractResult r = ExtractArchive(archive, target);
    EXPECT_FALSE(r.ok) << order[0];
    EXPECT_EQ(r.code, kRefusedEntry) << order[0] << ": " << r.message;
    std::error_code ec;
    const fs::path reached = fs::canonical(target / "Setup.exe", ec);
    EXPECT_TRUE(ec || reached.string().rfind(fs::canonical(target).string() + "/", 0) == 0)
        << order[0] << ": Setup.exe leads to " << reached;
    EXPECT_EQ(fs::status(dir / "outside").permissions(), fs::perms(0600)) << order[0];
  }
}

// Whatever modes the archive carries, what is unpacked gets the installer's
// own: 0755 for folders and executables, 0644 for the rest; no
// set-user-ID, set-group-ID or sticky bit, nothing writable by others.
TEST(ArchiveExtractLibarchive, GivesEveryEntryTheInstallersOwnModes) {
  TempDir dir;
  const struct {
    const char* name;
    mode_t packed;
    mode_t unpacked;
  } files[] = {
      {"Setup.exe", 0777, 0755}, {"suid.exe", 04755, 0755}, {"sgid.exe", 02755, 0755},
      {"open.txt", 0666, 0644},  {"plain.txt", 0644, 0644},  {"private.txt", 0600, 0644},
      {"user-exec", 0700, 0755},
  };
  for (const auto& f : files) {
    WriteFile(dir / "src" / f.name, "x");
    ASSERT_EQ(chmod((dir / "src" / f.name).c_str(), f.packed), 0) << f.name;
  }
  fs::create_directories(dir / "src/shared");
  WriteFile(dir / "src/shared/inner.txt", "y");
  ASSERT_EQ(chmod((dir / "src/shared").c_str(), 01777), 0);
  std::vector<std::string> entries = {"shared"};
  for (const auto& f : files) entries.push_back(f.name);
  Pack(dir / "src", dir / "modes.7z", entries);

  const mode_t old_mask = umask(0);
  const ExtractResult r = ExtractArchive(dir / "modes.7z", dir / "out");
  umask(old_mask);
  ASSERT_TRUE(r.ok) << r.message;
  const auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  for (const auto& f : files) {
    EXPECT_EQ(mode_of(dir / "out" / f.name), f.unpacked) << f.name << " packed as 0" << std::oct << f.packed;
  }
  EXPECT_EQ(mode_of(dir / "out/shared"), 0755u);
  EXPECT_EQ(mode_of(dir / "out/shared/inner.txt"), 0644u);
}

}  // namespace
}  // namespace velmora::engine
