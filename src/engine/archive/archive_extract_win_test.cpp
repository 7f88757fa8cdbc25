// Extraction on Windows with the 7-Zip C decoder, from archives the host's
// 7z made at build time (testdata/make_archives.sh).

#include "engine/archive/archive_extract.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include "7zTypes.h"
}

#include "support/temp_dir.h"
#include "testdata/archive_fixtures.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

fs::path PutFixture(const TempDir& dir, const std::string& name) {
  const std::string_view bytes = testing::Fixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  const fs::path path = dir / (name + ".7z");
  WriteFile(path, std::string(bytes));
  return path;
}

std::string Counting() {
  std::string text;
  for (int i = 1; i <= 20000; ++i) text += std::to_string(i) + "\n";
  return text;
}

// One tree packed in each coding the decoder is built for.
TEST(ArchiveExtractWin, UnpacksEveryCodingToTheSameTree) {
  const std::string counting = Counting();
  for (const char* coding : {"copy", "lzma", "lzma2", "ppmd", "bcj", "bcj2"}) {
    TempDir dir;
    const fs::path archive = PutFixture(dir, std::string("tree-") + coding);
    const fs::path out = dir / "out";
    const ExtractResult r = ExtractArchive(archive, out);
    ASSERT_TRUE(r.ok) << coding << ": " << r.message;
    EXPECT_EQ(ReadFile(out / "data/deep/file.txt"), "payload") << coding;
    EXPECT_EQ(ReadFile(out / "data/counting.txt"), counting) << coding;
    EXPECT_EQ(fs::file_size(out / "data/random.bin"), 20000u) << coding;
    EXPECT_GT(fs::file_size(out / "Setup.exe"), 0u) << coding;
    EXPECT_TRUE(fs::is_directory(out / "empty")) << coding;
    EXPECT_EQ(ReadFile(out / fs::path(L"中文") / fs::path(L"名字.txt")), "你好") << coding;
  }
}

// A link that stays inside becomes a symbolic link. Wine reports success
// for CreateSymbolicLinkW without making one; the extraction sees that and
// fails with a system code rather than leave the component without the
// file. Either way it is no refusal.
// A target folder that, with the entries below it, passes 260 characters:
// Windows takes such paths only in their extended-length form. (Wine takes
// them in any form; the form itself is checked by the platform's own test.)
TEST(ArchiveExtractWin, TargetFolderPastTheOldPathLimit) {
  TempDir dir;
  const fs::path archive = PutFixture(dir, "tree-lzma2");
  fs::path out = dir / "out";
  while (out.native().size() < 280) out /= "a-folder-with-a-rather-long-name";
  const ExtractResult r = ExtractArchive(archive, out);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_GT((out / "data" / "deep" / "file.txt").native().size(), 300u);
  EXPECT_EQ(ReadFile(out / "data/deep/file.txt"), "payload");
  EXPECT_EQ(ReadFile(out / "data/counting.txt"), Counting());
}

TEST(ArchiveExtractWin, InnerLinkIsMadeOrItsFailureIsASystemError) {
  TempDir dir;
  const fs::path archive = PutFixture(dir, "inner-link");
  const ExtractResult r = ExtractArchive(archive, dir / "out");
  if (r.ok) {
    EXPECT_EQ(ReadFile(dir / "out/inner_link"), "payload");
  } else {
    EXPECT_EQ(r.code, ERROR_NOT_SUPPORTED) << r.message;
  }
  EXPECT_EQ(ReadFile(dir / "out/data/file.txt"), "payload");
}

// Each archive holds one entry that would land outside the target folder (or
// be written through a link); the extraction fails with the refusal code and
// nothing appears outside.
TEST(ArchiveExtractWin, RefusesEntriesThatLeaveTheTargetFolder) {
  const struct {
    const char* fixture;
    const char* must_not_exist;  // relative to the test folder
  } cases[] = {
      {"bad-dotdot", "work/sub/victim.txt"},
      {"bad-absolute", "work/sub/target/victim.txt"},
      {"bad-link-climbs", "work/sub/target/climbs"},
      {"bad-link-absolute", "work/sub/target/absolute"},
      {"bad-link-chain", "work/sub/target/b"},
      {"bad-through-link", "work/sub/x.txt"},
      {"bad-backslash", "work/escaped.txt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path archive = PutFixture(dir, c.fixture);
    const fs::path target = dir / "work/sub/target";
    const ExtractResult r = ExtractArchive(archive, target);
    EXPECT_FALSE(r.ok) << c.fixture;
    EXPECT_EQ(r.code, kRefusedEntry) << c.fixture << ": " << r.message;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.must_not_exist))) << c.fixture;
    EXPECT_FALSE(fs::exists(dir / "work/victim.txt")) << c.fixture;
    EXPECT_FALSE(fs::exists(dir / "escaped.txt")) << c.fixture;
  }
}

TEST(ArchiveExtractWin, DamagedOrMissingArchiveFailsWithACode) {
  TempDir dir;
  PutFixture(dir, "damaged");
  PutFixture(dir, "text");
  for (const char* name : {"damaged.7z", "text.7z", "missing.7z"}) {
    const ExtractResult r = ExtractArchive(dir / name, dir / "out");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.code, 0) << name;
    EXPECT_NE(r.code, kRefusedEntry) << name;
    EXPECT_FALSE(r.message.empty()) << name;
  }
  EXPECT_EQ(ExtractArchive(dir / "missing.7z", dir / "out").code, ERROR_FILE_NOT_FOUND);
}

// The bytes make_archives.sh packs as big.bin: 3.2 MB of x86 call
// instructions the branch filter converts, larger than the pieces extraction
// decodes at once and than the 256 KiB dictionary the archives were made with.
std::string BigFile() {
  std::string bytes;
  for (unsigned i = 0; i < 400000; ++i) {
    const char record[] = {'\xe8', static_cast<char>(i & 255), static_cast<char>((i >> 8) & 255), 0, 0, 'x', 'y', '\n'};
    bytes.append(record, sizeof record);
  }
  return bytes;
}

// One file spans many decoded pieces and wraps the dictionary many times;
// with the branch filter, instructions fall across piece boundaries.
TEST(ArchiveExtractWin, FileLargerThanADecodedPieceComesOutWhole) {
  const std::string expected = BigFile();
  for (const char* coding : {"copy", "lzma", "lzma2", "bcj-lzma2", "bcj-copy"}) {
    TempDir dir;
    const fs::path archive = PutFixture(dir, std::string("big-") + coding);
    const ExtractResult r = ExtractArchive(archive, dir / "out");
    ASSERT_TRUE(r.ok) << coding << ": " << r.message;
    const std::string got = ReadFile(dir / "out/big.bin");
    ASSERT_EQ(got.size(), expected.size()) << coding;
    EXPECT_TRUE(got == expected) << coding << ": first difference at "
                                 << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
  }
}

// 300 files in one solid block, every 50th empty: one decoded piece holds
// many files, and empty files have no bytes in the block at all.
TEST(ArchiveExtractWin, ManySmallFilesOfOneBlockEachGetTheirOwnBytes) {
  TempDir dir;
  const ExtractResult r = ExtractArchive(PutFixture(dir, "many-small"), dir / "out");
  ASSERT_TRUE(r.ok) << r.message;
  for (int n = 0; n < 300; ++n) {
    std::string expected;
    if (n % 50 != 0) {
      for (int line = 0; line < n; ++line) expected += "file " + std::to_string(n) + "\n";
    }
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", n);
    ASSERT_TRUE(fs::is_regular_file(dir / "out" / name)) << name;
    EXPECT_EQ(ReadFile(dir / "out" / name), expected) << name;
  }
}

// A block damaged half-way: the files before the damage decode and are
// written as they come, but once the block fails none of its files is left
// behind as if it were complete.
TEST(ArchiveExtractWin, DamagedBlockFailsAndLeavesNoneOfItsFiles) {
  TempDir dir;
  const ExtractResult r = ExtractArchive(PutFixture(dir, "damaged-mid-block"), dir / "out");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.code == SZ_ERROR_DATA || r.code == SZ_ERROR_CRC) << r.code << ": " << r.message;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << left.size() << " files left, first " << left.front();
}

// Windows reads "\" as a separator and "X:" as a drive.
TEST(ArchiveExtractWin, LexicalCheckKnowsWindowsPaths) {
  const struct {
    const wchar_t* path;
    bool inside;
  } cases[] = {{L"a\\b", true},          {L"a\\..\\b", true},       {L"a\\..\\..\\b", false},
               {L"..\\x", false},        {L"\\x", false},           {L"C:x", false},
               {L"C:\\x", false},        {L"\\\\server\\share\\x", false}, {L"a/..\\..", false}};
  for (const auto& c : cases) EXPECT_EQ(StaysInside(c.path), c.inside) << fs::path(c.path).string();
}

}  // namespace
}  // namespace velmora::engine
