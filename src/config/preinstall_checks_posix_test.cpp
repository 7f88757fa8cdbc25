/*
 * Runs the installed checks and the old client's removal against real files, registry values and
 * processes under a temporary prefix. One fixture lays out an almost complete install, and its
 * tests add or take away single pieces to see which client types still count as installed. The
 * other starts copies of "/bin/sleep" under chosen image names and builds old install folders with
 * a shell script as the uninstaller. RemoveOldProduct then acts on these, and the tests look at
 * what is left.
 */
#include "config/preinstall_checks.h"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "config/product_paths.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

void Touch(const std::wstring& windows_file) {
  // The path must have a host form, since the result is dereferenced unchecked.
  testing::WriteFile(*platform::ToHostPath(windows_file), "x");
}

class InstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProductPaths& p = ProductPaths::Get();
    platform::RegWriteString(Hive::LocalMachine, p.ComponentKey(1), L"Version", L"3.0.1.0");
    // The folder name has to equal the store version written just above, because the store's
    // markers are looked up in the folder of that version.
    const std::wstring store = L"C:\\Program Files\\Halvorn\\Velmora\\Application\\3.0.1.0\\";
    Touch(store + L"VelmoraStore.exe");
    Touch(store + L"Velmora.exe");
    Touch(L"C:\\Program Files\\Halvorn\\Velmora\\Image\\system.vdi");
    Touch(L"C:\\Program Files\\VelmoraBox\\VelmoraBox.exe");
    platform::RegWriteString(Hive::LocalMachine, p.ProductKey(), kInstalledMark, L"1.2.3.0");
  }
  testing::TempPrefix prefix_;
};

TEST_F(InstalledTest, PerClientType) {
  // The box lacks "VelmoraBoxVM.exe": only the store-only client counts as installed.
  EXPECT_FALSE(ProductPaths::Get().IsComponentInstalled(kVmBox));
  EXPECT_FALSE(IsProductInstalled(0));
  EXPECT_FALSE(AreAllComponentsInstalled());
  EXPECT_TRUE(IsProductInstalled(1));
  EXPECT_FALSE(IsProductInstalled(2));

  Touch(L"C:\\Program Files\\VelmoraBox\\VelmoraBoxVM.exe");
  EXPECT_TRUE(IsProductInstalled(0));
  EXPECT_TRUE(AreAllComponentsInstalled());
  EXPECT_FALSE(IsProductInstalled(2));
  EXPECT_TRUE(ProductPaths::Get().IsComponentInstalled(9));  // unknown types count as present
}

// Marker files alone are what a run killed while the last setup ran leaves:
// without the completion mark nothing counts as installed, for any client.
TEST_F(InstalledTest, NothingCountsAsInstalledWithoutTheCompletionMark) {
  Touch(L"C:\\Program Files\\VelmoraBox\\VelmoraBoxVM.exe");
  // Shows that everything else is in place, so the failures below can come only from the mark.
  ASSERT_TRUE(IsProductInstalled(0));
  // The two ways the mark can be missing: first an empty value, then, for nullptr, no value at
  // all. The casts give both entries one type, which the braced list needs.
  for (const wchar_t* left : {static_cast<const wchar_t*>(L""), static_cast<const wchar_t*>(nullptr)}) {
    if (left == nullptr) {
      platform::RegDeleteValue(Hive::LocalMachine, ProductPaths::Get().ProductKey(), kInstalledMark);
    } else {
      platform::RegWriteString(Hive::LocalMachine, ProductPaths::Get().ProductKey(), kInstalledMark, left);
    }
    EXPECT_FALSE(IsInstallFinished());
    EXPECT_FALSE(IsProductInstalled(0));
    EXPECT_FALSE(IsProductInstalled(1));
    EXPECT_FALSE(AreAllComponentsInstalled());
  }
}

TEST_F(InstalledTest, StoreMarkersLiveInTheVersionFolder) {
  platform::RegWriteString(Hive::LocalMachine, ProductPaths::Get().ComponentKey(1), L"Version",
                           L"3.0.2.0");
  EXPECT_FALSE(IsProductInstalled(1));
}

constexpr wchar_t kOldKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{365ADADE-814B-400C-877C-95E9F684BBEB}";

class OldProductTest : public ::testing::Test {
 protected:
  // Starts a long sleep under the image name `name`.
  pid_t StartAs(const std::string& name) {
    const fs::path image = prefix_ / "bin" / name;
    fs::create_directories(image.parent_path());
    // Copied rather than started in place, so that the process runs from a file with the wanted
    // name. A second start under the same name reuses the copy.
    if (!fs::exists(image)) fs::copy_file("/bin/sleep", image);
    const char* argv[] = {image.c_str(), "60", nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, image.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    children_.push_back(pid);
    return pid;
  }
  // With WNOHANG, waitpid gives 0 only while the child still runs. Once it has ended, the first
  // call reaps it and returns its pid, and later calls return -1, so the answer stays false.
  static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

  // An old install folder holding an uninstaller that leaves a mark outside.
  fs::path MakeOldFolder(const std::wstring& windows_folder, bool with_uninstaller) {
    const fs::path host = *platform::ToHostPath(windows_folder);
    testing::WriteFile(host / "PavoPhoneManager.exe", "x");
    if (with_uninstaller) {
      testing::WriteFile(host / "uninstall.exe",
                         "#!/bin/sh\necho ran >> '" + (prefix_ / "uninstalled").string() + "'\n");
      fs::permissions(host / "uninstall.exe", fs::perms::owner_all);
    }
    platform::RegWriteString(Hive::LocalMachine, kOldKey, L"InstallPath", windows_folder);
    return host;
  }

  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      // Waits for the killed child, so that no zombie outlives the test.
      waitpid(pid, nullptr, 0);
    }
  }

  testing::TempPrefix prefix_;
  std::vector<pid_t> children_;
};

TEST_F(OldProductTest, KillsUninstallsAndRemovesFolder) {
  const pid_t a = StartAs("PavoPhoneManager.exe");
  const pid_t b = StartAs("PavoPhoneManager.exe");
  // Differs only in letter case, which is enough for it to be spared.
  const pid_t other_case = StartAs("pavophonemanager.exe");
  const fs::path folder = MakeOldFolder(L"C:\\Old\\PhoneManager", true);
  EXPECT_EQ(OldProductInstallFolder(), L"C:\\Old\\PhoneManager");

  RemoveOldProduct();

  EXPECT_FALSE(Running(a));
  EXPECT_FALSE(Running(b));
  EXPECT_TRUE(Running(other_case));
  EXPECT_EQ(testing::ReadFile(prefix_ / "uninstalled"), "ran\n");
  EXPECT_FALSE(fs::exists(folder));
  // Only the registered folder goes; the "Old" folder above it stays.
  EXPECT_TRUE(fs::exists(folder.parent_path()));
}

TEST_F(OldProductTest, KillByNameMatchesExactly) {
  const pid_t a = StartAs("PavoPhoneManager.exe");
  const pid_t other = StartAs("PavoPhoneManager.exe.bak");
  // A name that matches no process is not a failure, so the result is still 0.
  EXPECT_EQ(KillProcessesByName({L"Nothing.exe", L"PavoPhoneManager.exe"}), 0u);
  EXPECT_FALSE(Running(a));
  EXPECT_TRUE(Running(other));
}

TEST_F(OldProductTest, NeverRemovesRootsPrefixOrForeignFolders) {
  const std::wstring prefix_on_z = L"Z:" + platform::Utf8ToWide(prefix_.path().string());
  struct Case {
    const char* name;
    std::wstring folder;
    bool with_uninstaller;
  };
  // Three of the rows do have an "uninstall.exe", so there only the check for protected folders
  // can stop the deletion. The other row is an ordinary folder that is spared because it has none.
  const Case cases[] = {
      {"drive root", L"C:\\", true},
      {"drive root without separator", L"C:", true},
      {"no uninstaller", L"C:\\Users\\Documents", false},
      {"the prefix's parent through z:", prefix_on_z, true},
  };
  for (auto c : cases) {
    // The host path uses "/", but the registry entry is to hold a Windows path. The loop works on
    // a copy of the row because of this change.
    for (auto& ch : c.folder) ch = ch == L'/' ? L'\\' : ch;
    const fs::path host = MakeOldFolder(c.folder, c.with_uninstaller);
    RemoveOldProduct();
    EXPECT_TRUE(fs::exists(host / "PavoPhoneManager.exe")) << c.name;
  }
  EXPECT_TRUE(fs::exists(prefix_.path() / "prefix" / "registry.db"));
}

}  // namespace
}  // namespace velmora
