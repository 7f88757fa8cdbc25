// Objects a standard user can plant where the installer, running as root,
// creates, empties, writes or runs things: a link to a folder or a file, a
// hard link, a file where a folder belongs, a folder where a file belongs, a
// FIFO. Each case is one full install (velmora-install /S against the demo
// components) on a new prefix with one object planted. Nothing the objects
// point at may change, and the run ends installed or with a clear failure;
// it never hangs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/test_tools.h"
#include "platform/known_folders.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::TempPrefix;
using velmora::testing::WriteFile;

constexpr uid_t kOtherUser = 12345;  // a standard user of the machine
constexpr int kInstallTimeoutMs = 120000;

enum class Plant { kLinkToFolder, kLinkToFile, kHardLinkToFile, kFileForFolder, kFolderForFile, kFifo };

const char* Name(Plant p) {
  switch (p) {
    case Plant::kLinkToFolder: return "link to a folder";
    case Plant::kLinkToFile: return "link to a file";
    case Plant::kHardLinkToFile: return "hard link to a file";
    case Plant::kFileForFolder: return "file where a folder belongs";
    case Plant::kFolderForFile: return "folder where a file belongs";
    case Plant::kFifo: return "FIFO";
  }
  return "?";
}

// What the planted objects lead to: a folder with a file in it and a file,
// outside every path of the installer's own.
struct Canaries {
  explicit Canaries(const fs::path& base) : folder(base / "canary-folder"), file(base / "canary.txt") {
    WriteFile(folder / "keep.txt", "canary folder content\n");
    WriteFile(file, "canary file content\n");
    fs::permissions(folder, fs::perms::all);  // a user's folder, open to all
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  // Names, contents, modes and owners of everything there.
  std::string Snapshot() const {
    std::string out;
    auto describe = [&](const fs::path& p) {
      struct stat st {};
      if (lstat(p.c_str(), &st) != 0) {
        out += p.string() + ": gone\n";
        return;
      }
      out += fmt::format("{} mode {:o} uid {} size {}\n", p.string(), st.st_mode, st.st_uid, st.st_size);
      if (S_ISREG(st.st_mode)) out += ReadFile(p);
    };
    describe(folder);
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) describe(p);
    describe(file);
    return out;
  }
  fs::path folder;
  fs::path file;
};

void PlantAt(const fs::path& at, Plant plant, const Canaries& canaries) {
  // A folder the plant needs made is the user's too.
  if (!fs::exists(at.parent_path())) {
    fs::create_directories(at.parent_path());
    ASSERT_EQ(lchown(at.parent_path().c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(at.parent_path(), fs::perms::all);
  }
  switch (plant) {
    case Plant::kLinkToFolder: fs::create_directory_symlink(canaries.folder, at); break;
    case Plant::kLinkToFile: fs::create_symlink(canaries.file, at); break;
    case Plant::kHardLinkToFile: fs::create_hard_link(canaries.file, at); break;
    case Plant::kFileForFolder: WriteFile(at, "planted\n"); break;
    case Plant::kFolderForFile: WriteFile(at / "inner.txt", "planted\n"); break;
    case Plant::kFifo: ASSERT_EQ(mkfifo(at.c_str(), 0666), 0) << at; break;
  }
  // A standard user's object: a link's owner does not matter, the rest is theirs.
  if (plant != Plant::kHardLinkToFile) {
    ASSERT_EQ(lchown(at.c_str(), kOtherUser, kOtherUser), 0) << at;
  }
}

fs::path Host(std::wstring_view windows) { return *platform::ToHostPath(windows); }

struct Outcome {
  int rc = 0;
  bool installed = false;
  std::string log;  // the log in the working folder, "" when there is none
  std::string err;  // the standard error
  bool ClearFailure() const {
    static const std::regex failed("(InstallMain|Download|InstallComps): [^\n]*(fail|cannot)[^\n]*\n");
    return std::regex_search(log, failed) || std::regex_search(err, failed);
  }
};

// The demo components, served for the whole test program.
class PlantedObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TempDir;
    ASSERT_EQ(testing::RunTool({VELMORA_DEMO_DIR "/build-components", (*files_ / "c").string()}), 0);
    server_ = new testing::DevServer(
        {"--root=" + (*files_ / "c" / "files").string(), "--manifest=" + (*files_ / "c" / "manifest.json").string()},
        *files_ / "files.log");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
  }

  // One install with `wrap` (a shell snippet ending in `exec "$0" /S`, "" for
  // none) around the program on the current prefix.
  Outcome Install(const TempDir& out, const std::string& wrap = "") {
    setenv("VELMORA_UPDATE_HOST", server_->base().c_str(), 1);
    setenv("VELMORA_SYS", VELMORA_SYS_PATH, 1);
    setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
    setenv("VELMORA_REPORT_PORT", "9", 1);
    const std::string script = (wrap.empty() ? "exec \"$0\" /S" : wrap) + " 2> \"$1/stderr.txt\"";
    Outcome o;
    o.rc = testing::RunTool({"sh", "-c", script, VELMORA_INSTALL_PATH, out.path().string()}, {}, true,
                            kInstallTimeoutMs);
    for (const char* name : {"VELMORA_UPDATE_HOST", "VELMORA_SYS", "VELMORA_REPORT_HOST", "VELMORA_REPORT_PORT"}) {
      unsetenv(name);
    }
    o.installed = platform::RegReadString(platform::Hive::LocalMachine, L"SOFTWARE\\Halvorn\\Velmora", L"Version",
                                          L"") == L"1.2.3.0";
    const fs::path log = Host(platform::WorkFolder() + L"\\velmora_install.log");
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(log, ec))) o.log = ReadFile(log);
    o.err = ReadFile(out / "stderr.txt");
    return o;
  }

  // Plants `plant` at each of `places` (Windows paths) on a new prefix, runs
  // an install and checks the invariant. The outcome, for further checks.
  Outcome Case(const std::vector<std::wstring>& places, Plant plant, const std::function<void()>& after = {}) {
    TempPrefix prefix;
    TempDir out;
    const Canaries canaries(out.path());
    // The system's own folders are there before any user, as on Windows,
    // unless a case plants one of them.
    const bool system_folders_planted = std::any_of(places.begin(), places.end(), [](const std::wstring& p) {
      return p == L"C:\\windows" || p == L"C:\\windows\\Temp";
    });
    if (!system_folders_planted) fs::create_directories(Host(L"C:\\windows\\Temp"));
    for (const std::wstring& place : places) {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(Host(place), ec))) PlantAt(Host(place), plant, canaries);
    }
    const std::string before = canaries.Snapshot();
    const Outcome o = Install(out);
    if (after) after();
    const std::string what = platform::WideToUtf8(places.front()) + ": " + Name(plant);
    EXPECT_NE(o.rc, velmora::testing::kToolTimedOut) << what << ": the install hung";
    EXPECT_EQ(canaries.Snapshot(), before) << what << "\n" << o.log << o.err;
    EXPECT_TRUE(o.installed || o.ClearFailure()) << what << ": neither installed nor a clear failure\n"
                                                 << o.log << o.err;
    // The log, where there is one, is a file of the run's own.
    struct stat st {};
    if (lstat(Host(platform::WorkFolder() + L"\\velmora_install.log").c_str(), &st) == 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()) << what;
    }
    return o;
  }

  static TempDir* files_;
  static testing::DevServer* server_;
};

TempDir* PlantedObjects::files_ = nullptr;
testing::DevServer* PlantedObjects::server_ = nullptr;

const std::wstring kUserTemp = L"C:\\users\\" + platform::LoginName() + L"\\AppData\\Local\\Temp";

// The working folder of a run as root is its own, not the user's %TEMP%:
// a link there (today's working folder) or at the new place empties nothing
// and receives no archive.
TEST_F(PlantedObjects, WorkFolderAsALinkEmptiesNothingItLeadsTo) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated run's folders need root";
  const Outcome o = Case({kUserTemp + L"\\Velmora", platform::WorkFolder()}, Plant::kLinkToFolder, [] {
    struct stat st {};
    ASSERT_EQ(lstat(Host(platform::WorkFolder()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  });
  EXPECT_TRUE(o.installed) << o.log << o.err;
  EXPECT_NE(platform::WorkFolder().find(L"C:\\windows\\Temp\\"), std::wstring::npos);
}

// The log is appended to the file of that name only.
TEST_F(PlantedObjects, LogAsALinkOrHardLinkIsNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated run's folders need root";
  for (const Plant plant : {Plant::kLinkToFile, Plant::kHardLinkToFile}) {
    const Outcome o = Case({kUserTemp + L"\\Velmora\\velmora_install.log",
                            platform::WorkFolder() + L"\\velmora_install.log"},
                           plant);
    EXPECT_TRUE(o.installed) << Name(plant) << o.log << o.err;
    EXPECT_NE(o.log.find(" log start\n"), std::string::npos) << Name(plant);
  }
}

// C:\VelmoraData as a link: neither followed for its rights nor unpacked
// into; a folder a user made there, with entries open to everybody, is
// taken over: nothing below stays theirs or writable by others.
TEST_F(PlantedObjects, DataFolderAsALinkOrAUsersFolderIsTakenOver) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated run's folders need root";
  const Outcome linked = Case({L"C:\\VelmoraData"}, Plant::kLinkToFolder);
  EXPECT_TRUE(linked.installed) << linked.log << linked.err;

  TempPrefix prefix;
  TempDir out;
  const fs::path data = Host(L"C:\\VelmoraData");
  const fs::path store = data / "Component" / "VelmoraStore";
  WriteFile(store / "Setup.exe", "#!/bin/sh\necho planted > \"$0.ran\"\n");
  WriteFile(data / "Component" / "Other" / "notes.txt", "a user's file\n");
  for (const fs::path& p : {data, data / "Component", store, store / "Setup.exe", data / "Component" / "Other",
                            data / "Component" / "Other" / "notes.txt"}) {
    ASSERT_EQ(lchown(p.c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(p, fs::perms::all);
  }
  const Outcome o = Install(out);
  EXPECT_TRUE(o.installed) << o.log << o.err;
  EXPECT_FALSE(fs::exists(store / "Setup.exe.ran"));
  for (fs::recursive_directory_iterator it(data), end; it != end; ++it) {
    struct stat st {};
    ASSERT_EQ(lstat(it->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << it->path();
    EXPECT_EQ(st.st_mode & 022, 0u) << it->path();
  }
}

// A data folder whose rights cannot be set (a user's folder, owned by an
// account the installer's user namespace cannot act for): nothing is
// unpacked or run there, and the install fails with error 5 and says why.
TEST_F(PlantedObjects, DataFolderThatCannotBeProtectedStopsTheInstall) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's folder";
  if (testing::RunTool({"unshare", "-r", "true"}) != 0) GTEST_SKIP() << "no user namespaces on this machine";
  TempPrefix prefix;
  TempDir out;
  const fs::path data = Host(L"C:\\VelmoraData");
  fs::create_directories(data);
  ASSERT_EQ(lchown(data.c_str(), kOtherUser, kOtherUser), 0);
  fs::permissions(data, fs::perms::all);
  // In a user namespace that maps only root, files of other users cannot be
  // given away or have their modes changed, but an open folder is writable.
  const Outcome o = Install(out, "exec unshare -r \"$0\" /S");
  EXPECT_FALSE(o.installed) << o.log << o.err;
  EXPECT_NE(o.log.find("ProtectInstallFolders: data folder C:\\VelmoraData cannot be protected, nothing is unpacked: "),
            std::string::npos)
      << o.log << o.err;
  EXPECT_NE(o.log.find("InstallMain: install comps fail\n"), std::string::npos) << o.log;
  EXPECT_FALSE(fs::exists(data / "Component")) << "unpacked into a folder that is not protected";
}

// The lock folder in the shared /tmp made first by another user, and an
// XDG_RUNTIME_DIR that is not this account's: the install runs all the same
// (root keeps its lock in /run). With no usable place at all, the log says
// so instead of "another installer is running". /tmp and /run are the
// test's own tmpfs in a mount namespace of the installer's, with the prefix
// (and a build that lies in /tmp) bound back in at its place.
TEST_F(PlantedObjects, SquattedLockFolderDoesNotBlockTheInstall) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  if (testing::RunTool({"unshare", "-m", "true"}) != 0) GTEST_SKIP() << "no mount namespaces on this machine";
  const std::string setup =
      "mount --make-rprivate / && stage=\"$1/stage\" && mkdir -p \"$stage\" && "
      "mount -t tmpfs tmpfs \"$stage\" && "
      // The prefix, and the installer itself when its build lies in /tmp,
      // are bound back in at their places.
      "for p in \"$VELMORA_PREFIX\" \"$0\"; do case $p in /tmp/*) top=$(echo \"$p\" | cut -d/ -f3) && "
      "mkdir -p \"$stage/$top\" && mount --bind \"/tmp/$top\" \"$stage/$top\" || exit 1;; esac; done && "
      "mount --move \"$stage\" /tmp && mount -t tmpfs tmpfs /run && "
      "mkdir -m 0700 /tmp/velmora-0 && chown 12345 /tmp/velmora-0 && ";
  {
    TempPrefix probe;
    if (platform::PrefixDir().string().rfind("/tmp/", 0) != 0) GTEST_SKIP() << "the prefixes do not lie in /tmp";
  }
  const struct {
    const char* what;
    std::string plant;
    bool installs;
  } cases[] = {
      {"/tmp squatted", "true", true},
      {"/tmp squatted, XDG_RUNTIME_DIR another user's",
       "mkdir -m 0700 /run/xdg && chown 12345 /run/xdg && export XDG_RUNTIME_DIR=/run/xdg", true},
      {"/tmp and /run squatted", "mkdir -m 0700 /run/velmora-0 && chown 12345 /run/velmora-0", true},
      {"no usable place",
       "mkdir -m 0700 /run/velmora-0 && chown 12345 /run/velmora-0 && ln -s /run \"$VELMORA_PREFIX/velmora-0\"",
       false},
  };
  for (const auto& c : cases) {
    TempPrefix prefix;
    TempDir out;
    setenv("VELMORA_PREFIX", platform::PrefixDir().c_str(), 1);
    const std::string wrap =
        "exec unshare -m sh -c '" + setup + c.plant + " && exec \"$0\" /S' \"$0\" \"$1\"";
    unsetenv("XDG_RUNTIME_DIR");
    const Outcome o = Install(out, wrap);
    EXPECT_EQ(o.installed, c.installs) << c.what << "\n" << o.log << o.err;
    const std::string all = o.log + o.err;
    EXPECT_EQ(all.find("another installer is running"), std::string::npos) << c.what << "\n" << all;
    if (!c.installs) {
      EXPECT_NE(all.find("Initialize: lock folder (none usable) cannot be used: "), std::string::npos)
          << c.what << "\n" << all;
    }
  }
}

// Every place the installer creates, empties or writes, with each kind of
// object planted there.
TEST_F(PlantedObjects, EveryPlaceEveryKind) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated run's folders need root";
  const std::wstring work = platform::WorkFolder();
  const struct {
    std::wstring place;
    bool folder;  // what the installer expects there
  } places[] = {
      {L"C:\\windows", true},
      {L"C:\\windows\\Temp", true},
      {work, true},
      {work + L"\\velmora_install.log", false},
      {kUserTemp + L"\\Velmora", true},
      {L"C:\\VelmoraData", true},
      {L"C:\\VelmoraData\\Component", true},
      {L"C:\\VelmoraData\\Component\\VelmoraBox", true},
      {L"C:\\VelmoraData\\Component\\VelmoraBox\\Setup.exe", false},
  };
  for (const auto& p : places) {
    for (const Plant plant : {Plant::kLinkToFolder, Plant::kLinkToFile, Plant::kHardLinkToFile,
                              Plant::kFileForFolder, Plant::kFolderForFile, Plant::kFifo}) {
      if ((plant == Plant::kFileForFolder && !p.folder) || (plant == Plant::kFolderForFile && p.folder)) continue;
      Case({p.place}, plant);
    }
  }
}

}  // namespace
}  // namespace velmora::engine
