// Planted links, junctions and hard links at the installer's own folders and
// its log, on the Windows side of the seam. Wine reports a host symbolic
// link to a folder as a reparse point, so these cases run the same code as
// on Windows there; Wine keeps no access lists to check, so the rights are
// checked where the system keeps them (folder_access_win_test.cpp) and here
// only what is followed, removed and written.

#include "platform/own_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "platform/stdio_file.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

struct Canaries {
  explicit Canaries(const fs::path& base) : folder(base / "canary"), file(base / "canary.txt") {
    WriteFile(folder / "keep.txt", "keep");
    WriteFile(file, "canary");
  }
  std::string State() const {
    std::string out = ReadFile(folder / "keep.txt") + "|" + ReadFile(file) + "|";
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) out += e.path().filename().string() + ",";
    return out;
  }
  fs::path folder, file;
};

enum class Plant { kNothing, kLinkToFolder, kLinkToFile, kHardLink, kFile, kForeignFolder };

// Whether links made here are links to the guards: seen as a reparse point
// by name and, opened without following (as the guards open them), by
// handle. Wine makes the link but, depending on where it points, reports it
// as a plain folder by name, and by handle it always opens the target: the
// cases need a system that does neither.
bool LinksWork(const fs::path& dir) {
  const fs::path target = dir / "probe-target";
  const fs::path link = dir / "probe-links" / "link";
  fs::create_directories(target);
  fs::create_directories(link.parent_path());
  WriteFile(target / "inside.txt", "x");
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* ALLOW_UNPRIVILEGED_CREATE */)) {
    return false;
  }
  const DWORD by_name = GetFileAttributesW(link.c_str());
  bool by_handle = false;
  const HANDLE h = CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    by_handle = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    CloseHandle(h);
  }
  RemoveDirectoryW(link.c_str());
  return by_name != INVALID_FILE_ATTRIBUTES && (by_name & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && by_handle;
}

bool IsReparsePoint(const fs::path& p) {
  const DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void PlantAt(const fs::path& at, Plant plant, const Canaries& c) {
  fs::create_directories(at.parent_path());
  switch (plant) {
    case Plant::kNothing: break;
    case Plant::kLinkToFolder:
      ASSERT_TRUE(CreateSymbolicLinkW(at.c_str(), c.folder.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2));
      ASSERT_TRUE(IsReparsePoint(at));
      break;
    case Plant::kLinkToFile: ASSERT_TRUE(CreateSymbolicLinkW(at.c_str(), c.file.c_str(), 0x2)); break;
    case Plant::kHardLink: ASSERT_TRUE(CreateHardLinkW(at.c_str(), c.file.c_str(), nullptr)); break;
    case Plant::kFile: WriteFile(at, "planted"); break;
    case Plant::kForeignFolder:
      fs::create_directories(at);
      ASSERT_TRUE(CreateSymbolicLinkW((at / "inner-link").c_str(), c.folder.c_str(),
                                      SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2));
      ASSERT_TRUE(CreateHardLinkW((at / "inner-hard").c_str(), c.file.c_str(), nullptr));
      WriteFile(at / "sub" / "file.txt", "x");
      break;
  }
}

TEST(OwnFolderWin, WhateverStandsAtTheFolderNothingItLeadsToIsTouched) {
  TempDir probe;
  if (!LinksWork(probe.path())) GTEST_SKIP() << "no symbolic links reported as reparse points on this system";
  for (const ExistingFolder existing : {ExistingFolder::kKeepIfOwn, ExistingFolder::kTakeOver}) {
    for (const Plant plant : {Plant::kNothing, Plant::kLinkToFolder, Plant::kLinkToFile, Plant::kHardLink,
                              Plant::kFile, Plant::kForeignFolder}) {
      const std::string what = std::to_string(static_cast<int>(existing)) + "/" + std::to_string(static_cast<int>(plant));
      TempDir dir;
      const Canaries canaries(dir.path());
      const fs::path root = dir / "drive";
      PlantAt(root / "Windows" / "Temp" / "Velmora", plant, canaries);
      const std::string before = canaries.State();
      const OwnFolderResult r = MakeOwnFolder(root, fs::path(L"Windows\\Temp\\Velmora"), FolderRights::kPrivate, existing);
      ASSERT_TRUE(r.ok) << what << ": " << r.what;
      const fs::path made = root / "Windows" / "Temp" / "Velmora";
      EXPECT_FALSE(IsReparsePoint(made)) << what;
      EXPECT_TRUE(IsFolder(made)) << what;
      EXPECT_EQ(canaries.State(), before) << what;
      EXPECT_FALSE(IsReparsePoint(made / "inner-link")) << what;
      EXPECT_FALSE(PathExists(made / "inner-hard")) << what;
    }
  }
}

TEST(OwnFolderWin, MiddleStepThatIsALinkIsRefused) {
  TempDir dir;
  if (!LinksWork(dir.path())) GTEST_SKIP() << "no symbolic links reported as reparse points on this system";
  const Canaries canaries(dir.path());
  const fs::path root = dir / "drive";
  PlantAt(root / "Windows", Plant::kLinkToFolder, canaries);
  const std::string before = canaries.State();
  const OwnFolderResult r = MakeOwnFolder(root, fs::path(L"Windows\\Temp\\Velmora"), FolderRights::kPrivate,
                                          ExistingFolder::kKeepIfOwn);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 681) << r.what;  // ERROR_STOPPED_ON_SYMLINK
  EXPECT_EQ(canaries.State(), before);
  EXPECT_FALSE(PathExists(canaries.folder / "Temp"));
}

TEST(OwnAppendFileWin, PlantedLinkOrHardLinkIsReplacedNeverWrittenThrough) {
  TempDir probe;
  if (!LinksWork(probe.path())) GTEST_SKIP() << "no symbolic links reported as reparse points on this system";
  for (const Plant plant : {Plant::kNothing, Plant::kLinkToFolder, Plant::kLinkToFile, Plant::kHardLink}) {
    TempDir dir;
    const Canaries canaries(dir.path());
    const fs::path log = dir / "work" / "velmora_install.log";
    PlantAt(log, plant, canaries);
    const std::string before = canaries.State();
    std::FILE* f = OpenOwnAppendFile(log);
    ASSERT_NE(f, nullptr) << static_cast<int>(plant);
    std::fputs("line\n", f);
    std::fclose(f);
    EXPECT_EQ(canaries.State(), before) << static_cast<int>(plant);
    EXPECT_FALSE(IsReparsePoint(log)) << static_cast<int>(plant);
    EXPECT_EQ(ReadFile(log), "line\n") << static_cast<int>(plant);
  }
}

TEST(RemoveTreeWin, LinksBelowGoAsLinks) {
  TempDir dir;
  if (!LinksWork(dir.path())) GTEST_SKIP() << "no symbolic links reported as reparse points on this system";
  const Canaries canaries(dir.path());
  PlantAt(dir / "top", Plant::kForeignFolder, canaries);
  const std::string before = canaries.State();
  std::error_code ec;
  EXPECT_GT(RemoveTree(dir / "top", ec), 0u) << ec.message();
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(PathExists(dir / "top"));
  EXPECT_EQ(canaries.State(), before);
}

}  // namespace
}  // namespace velmora::platform
