#include "platform/own_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// A folder and a file that planted objects lead to; nothing may change them.
struct Canaries {
  explicit Canaries(const fs::path& base) : folder(base / "canary"), file(base / "canary.txt") {
    WriteFile(folder / "keep.txt", "keep");
    WriteFile(file, "canary");
    fs::permissions(folder, fs::perms::all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  std::string State() const {
    struct stat d {}, f {};
    lstat(folder.c_str(), &d);
    lstat(file.c_str(), &f);
    return std::to_string(d.st_mode) + " " + std::to_string(f.st_mode) + " " + ReadFile(folder / "keep.txt") +
           " " + ReadFile(file) + " " + std::to_string(fs::exists(folder / "keep.txt"));
  }
  fs::path folder, file;
};

enum class Plant { kNothing, kLinkToFolder, kLinkToFile, kHardLink, kFile, kFifo, kOthersFolder };

void PlantAt(const fs::path& at, Plant plant, const Canaries& c) {
  fs::create_directories(at.parent_path());
  switch (plant) {
    case Plant::kNothing: break;
    case Plant::kLinkToFolder: fs::create_directory_symlink(c.folder, at); break;
    case Plant::kLinkToFile: fs::create_symlink(c.file, at); break;
    case Plant::kHardLink: fs::create_hard_link(c.file, at); break;
    case Plant::kFile: WriteFile(at, "planted"); break;
    case Plant::kFifo: ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); break;
    case Plant::kOthersFolder:
      // Writable by all, with a link to the canary folder and a hard link
      // to the canary file inside.
      fs::create_directories(at);
      fs::permissions(at, fs::perms::all);
      fs::create_directory_symlink(c.folder, at / "inner-link");
      fs::create_hard_link(c.file, at / "inner-hard-link");
      WriteFile(at / "sub" / "file.txt", "x");
      fs::permissions(at / "sub" / "file.txt", fs::perms::all | fs::perms::set_uid);
      break;
  }
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The last step of the walk, with each object planted there, for both ways
// of treating an existing folder: the result is a real folder of this
// account with exactly the asked mode, and nothing planted was followed.
TEST(OwnFolderPosix, WhateverStandsAtTheFolderItBecomesOursAndNothingIsFollowed) {
  const Plant plants[] = {Plant::kNothing, Plant::kLinkToFolder, Plant::kLinkToFile, Plant::kHardLink,
                          Plant::kFile,    Plant::kFifo,         Plant::kOthersFolder};
  for (const ExistingFolder existing : {ExistingFolder::kKeepIfOwn, ExistingFolder::kTakeOver}) {
    for (const FolderRights rights : {FolderRights::kPrivate, FolderRights::kShared}) {
      for (const Plant plant : plants) {
        const std::string what = std::to_string(static_cast<int>(existing)) + "/" +
                                 std::to_string(static_cast<int>(rights)) + "/" +
                                 std::to_string(static_cast<int>(plant));
        TempDir dir;
        const Canaries canaries(dir.path());
        const fs::path root = dir / "drive";
        PlantAt(root / "a" / "Velmora", plant, canaries);
        const std::string before = canaries.State();
        const OwnFolderResult r = MakeOwnFolder(root, "a/Velmora", rights, existing);
        ASSERT_TRUE(r.ok) << what << ": " << r.what;
        const fs::path made = root / "a" / "Velmora";
        const mode_t mode = ModeOf(made);
        EXPECT_TRUE(S_ISDIR(mode)) << what;
        EXPECT_EQ(mode & 07777, rights == FolderRights::kPrivate ? 0700u : 0755u) << what;
        EXPECT_EQ(canaries.State(), before) << what;
        // Below a taken-over folder: no link, no second name, nothing
        // writable by others, no set-user-ID bit.
        std::error_code ec;
        for (fs::recursive_directory_iterator it(made, ec), end; !ec && it != end; it.increment(ec)) {
          struct stat st {};
          ASSERT_EQ(lstat(it->path().c_str(), &st), 0);
          EXPECT_FALSE(S_ISLNK(st.st_mode)) << what << it->path();
          EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH | S_ISUID), 0u) << what << it->path();
          if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(st.st_nlink, 1u) << what << it->path();
          }
        }
      }
    }
  }
}

// An own folder is kept with what it holds (what an earlier run left for
// resuming); a folder others could write to is not, under kKeepIfOwn.
TEST(OwnFolderPosix, OwnFolderKeepsItsEntriesAForeignOneLosesThem) {
  TempDir dir;
  const fs::path made = dir / "Velmora";
  ASSERT_TRUE(MakeOwnFolder(dir.path(), "Velmora", FolderRights::kPrivate, ExistingFolder::kKeepIfOwn).ok);
  WriteFile(made / "A.7z.ravud", "partial");
  ASSERT_TRUE(MakeOwnFolder(dir.path(), "Velmora", FolderRights::kPrivate, ExistingFolder::kKeepIfOwn).ok);
  EXPECT_EQ(ReadFile(made / "A.7z.ravud"), "partial");

  fs::permissions(made, fs::perms::all);  // anybody could have put it there
  ASSERT_TRUE(MakeOwnFolder(dir.path(), "Velmora", FolderRights::kPrivate, ExistingFolder::kKeepIfOwn).ok);
  EXPECT_FALSE(fs::exists(made / "A.7z.ravud"));
  EXPECT_EQ(ModeOf(made) & 07777, 0700u);
}

// A step in the middle of the path that is a link or no folder stops the
// walk: nothing is made through it.
TEST(OwnFolderPosix, MiddleStepThatIsNoFolderOfItsOwnIsRefused) {
  const struct {
    Plant plant;
    int error;
  } cases[] = {{Plant::kLinkToFolder, ENOTDIR}, {Plant::kLinkToFile, ENOTDIR}, {Plant::kFile, ENOTDIR},
               {Plant::kFifo, ENOTDIR},       {Plant::kHardLink, ENOTDIR}};
  for (const auto& c : cases) {
    TempDir dir;
    const Canaries canaries(dir.path());
    const fs::path root = dir / "drive";
    PlantAt(root / "windows", c.plant, canaries);
    const std::string before = canaries.State();
    const OwnFolderResult r = MakeOwnFolder(root, "windows/Temp/Velmora", FolderRights::kPrivate,
                                            ExistingFolder::kKeepIfOwn);
    EXPECT_FALSE(r.ok) << static_cast<int>(c.plant);
    EXPECT_EQ(r.error, c.error) << static_cast<int>(c.plant) << r.what;
    EXPECT_NE(r.what.find("windows is no folder of its own"), std::string::npos) << r.what;
    EXPECT_EQ(canaries.State(), before);
    EXPECT_FALSE(fs::exists(canaries.folder / "Temp"));
  }
  // A middle step others may write to (without the sticky bit) could be
  // swapped under the installer.
  TempDir dir;
  fs::create_directories(dir / "drive" / "windows");
  fs::permissions(dir / "drive" / "windows", fs::perms::all);
  const OwnFolderResult r = MakeOwnFolder(dir / "drive", "windows/Velmora", FolderRights::kPrivate,
                                          ExistingFolder::kKeepIfOwn);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, EPERM);
  EXPECT_NE(r.what.find("can be changed by other users"), std::string::npos) << r.what;
}

TEST(OwnFolderPosix, PathLeavingTheRootIsRefused) {
  TempDir dir;
  EXPECT_FALSE(MakeOwnFolder(dir / "drive", "../outside", FolderRights::kPrivate, ExistingFolder::kKeepIfOwn).ok);
  EXPECT_FALSE(MakeOwnFolder(dir / "drive", "", FolderRights::kPrivate, ExistingFolder::kKeepIfOwn).ok);
  EXPECT_FALSE(fs::exists(dir / "outside"));
}

// The log's opener: whatever stands at the name, the lines land in a new
// file of the run's own, and the planted object's target keeps its bytes.
TEST(OwnAppendFilePosix, PlantedObjectAtTheNameIsReplacedNeverWrittenThrough) {
  const Plant plants[] = {Plant::kNothing, Plant::kLinkToFolder, Plant::kLinkToFile,
                          Plant::kHardLink, Plant::kFifo};
  for (const Plant plant : plants) {
    TempDir dir;
    const Canaries canaries(dir.path());
    const fs::path log = dir / "work" / "velmora_install.log";
    PlantAt(log, plant, canaries);
    const std::string before = canaries.State();
    std::FILE* f = OpenOwnAppendFile(log);
    ASSERT_NE(f, nullptr) << static_cast<int>(plant) << " " << std::strerror(errno);
    std::fputs("line\n", f);
    std::fclose(f);
    EXPECT_EQ(canaries.State(), before) << static_cast<int>(plant);
    struct stat st {};
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << static_cast<int>(plant);
    EXPECT_EQ(ReadFile(log), "line\n");
  }
  // An existing log of the run's own is appended to.
  TempDir dir;
  WriteFile(dir / "log", "earlier\n");
  std::FILE* f = OpenOwnAppendFile(dir / "log");
  ASSERT_NE(f, nullptr);
  std::fputs("later\n", f);
  std::fclose(f);
  EXPECT_EQ(ReadFile(dir / "log"), "earlier\nlater\n");
}

// Removal walks without following: a folder's link to the canary goes as a
// link, the canary keeps its entries.
TEST(RemoveTreePosix, LinksBelowAreRemovedAsLinks) {
  TempDir dir;
  const Canaries canaries(dir.path());
  const fs::path top = dir / "top";
  fs::create_directories(top / "sub");
  fs::create_directory_symlink(canaries.folder, top / "sub" / "to-folder");
  fs::create_symlink(canaries.file, top / "to-file");
  fs::create_hard_link(canaries.file, top / "hard");
  ASSERT_EQ(mkfifo((top / "fifo").c_str(), 0600), 0);
  const std::string before = canaries.State();
  std::error_code ec;
  EXPECT_EQ(RemoveTree(top, ec), 6u) << ec.message();
  EXPECT_FALSE(ec);
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  EXPECT_EQ(canaries.State(), before);
  // A link given itself goes as a link.
  fs::create_directory_symlink(canaries.folder, dir / "link");
  EXPECT_EQ(RemoveTree(dir / "link", ec), 1u);
  EXPECT_EQ(canaries.State(), before);
  EXPECT_EQ(RemoveTree(dir / "missing", ec), 0u);
  EXPECT_FALSE(ec);
}

}  // namespace
}  // namespace velmora::platform
