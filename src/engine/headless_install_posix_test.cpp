// A full headless install: a stamped velmora-install /S on a new prefix,
// against velmora-devserver serving the demo components.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <fstream>

#include "engine/test_tools.h"
#include "platform/known_folders.h"
#include "platform/work_folder.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "ravud/hash/file_md5.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using velmora::testing::ReadFile;
using velmora::testing::TempPrefix;

std::string Str(Hive hive, const std::wstring& key, const wchar_t* name) {
  return platform::WideToUtf8(platform::RegReadString(hive, key, name, L"<none>"));
}
uint64_t Qword(const std::wstring& key, const wchar_t* name) {
  return platform::RegReadQword(Hive::LocalMachine, key, name, 999);
}
fs::path Host(std::wstring_view windows) { return *platform::ToHostPath(windows); }

constexpr size_t kBigPayload = 1 << 20;

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

TEST(LinuxInstallerProgram, InstallsEverythingAndASecondRunDoesNothing) {
  TempPrefix prefix;
  const fs::path components = prefix / "components";
  ASSERT_EQ(testing::RunTool({VELMORA_DEMO_DIR "/build-components", components.string()}), 0);
  testing::DevServer server({"--root=" + (components / "files").string(),
                             "--manifest=" + (components / "manifest.json").string(),
                             "--update-log=" + (prefix / "update.log").string()},
                            prefix / "files.log");
  const std::string record =
      R"({"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,"display_name":"HalvornOrvistore"})";
  const fs::path installer = prefix / "velmora-install";
  ASSERT_EQ(testing::RunTool({VELMORA_STAMP_PATH, "--json", record, VELMORA_INSTALL_PATH,
                              installer.string()}),
            0);

  setenv("VELMORA_UPDATE_HOST", server.base().c_str(), 1);
  setenv("VELMORA_SYS", VELMORA_SYS_PATH, 1);
  setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
  setenv("VELMORA_REPORT_PORT", "9", 1);
  const int first = testing::RunTool({installer.string(), "/S"});
  const int second = testing::RunTool({installer.string(), "/S"});
  for (const char* name : {"VELMORA_UPDATE_HOST", "VELMORA_SYS", "VELMORA_REPORT_HOST", "VELMORA_REPORT_PORT"}) {
    unsetenv(name);
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);

  const std::wstring product = L"SOFTWARE\\Halvorn\\Velmora";
  EXPECT_EQ(Str(Hive::LocalMachine, product, L"InstallPath").substr(1), ":\\Program Files\\Halvorn\\Velmora");
  EXPECT_EQ(Str(Hive::LocalMachine, product, L"VelmoraData").substr(1), ":\\VelmoraData");
  EXPECT_EQ(Str(Hive::LocalMachine, product, L"Version"), "1.2.3.0");
  EXPECT_EQ(Qword(product, L"ChannelId"), 10000u);
  EXPECT_EQ(Str(Hive::LocalMachine, product, L"InstallSource"), record);
  const std::wstring settings = product + L"\\Settings\\VelmoraStore";
  EXPECT_EQ(Qword(settings, L"VelmoraAutoStartSwitch"), 1u);
  EXPECT_EQ(Qword(settings, L"AppStoreAutoStartSwitch"), 1u);
  // The components' own setups recorded their versions.
  EXPECT_EQ(Str(Hive::LocalMachine, product + L"\\Velmora", L"Version"), "5.1.0.0");
  EXPECT_EQ(Str(Hive::LocalMachine, L"SOFTWARE\\VelmoraBox", L"Version"), "7.0.14.0");
  EXPECT_EQ(Str(Hive::LocalMachine, product + L"\\Image", L"Version"), "9.0.0.0");

  const std::wstring install = platform::RegReadString(Hive::LocalMachine, product, L"InstallPath", L"");
  const std::wstring store = install + L"\\Application";
  const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
  EXPECT_EQ(Str(Hive::LocalMachine, uninstall, L"DisplayIcon"), platform::WideToUtf8(store + L"\\Uninstall.exe"));
  EXPECT_EQ(Str(Hive::LocalMachine, uninstall, L"UninstallString"), platform::WideToUtf8(store + L"\\Uninstall.exe"));
  EXPECT_EQ(Str(Hive::LocalMachine, uninstall, L"DisplayName"), "HalvornOrvistore");
  EXPECT_EQ(Str(Hive::LocalMachine, uninstall, L"DisplayVersion"), "1.2.3.0");
  EXPECT_EQ(Str(Hive::LocalMachine, uninstall, L"Publisher"), "Halvorn");
  const std::string launcher = platform::WideToUtf8(store + L"\\VelmoraLauncher.exe");
  EXPECT_EQ(Str(Hive::ClassesRoot, L"Velmora", L""), "Velmora class");
  EXPECT_EQ(Str(Hive::ClassesRoot, L"Velmora", L"URL Protocol"), launcher);
  EXPECT_EQ(Str(Hive::ClassesRoot, L"Velmora\\DefaultIcon", L""), launcher + ",1");
  EXPECT_EQ(Str(Hive::ClassesRoot, L"Velmora\\shell", L""), "");
  EXPECT_EQ(Str(Hive::ClassesRoot, L"Velmora\\shell\\open", L""), "");
  EXPECT_EQ(Str(Hive::ClassesRoot, L"Velmora\\shell\\open\\command", L""), "\"" + launcher + "\" \"%1\"");

  // Marker files the setups made, and the unpacked components.
  for (const std::wstring& file : {store + L"\\5.1.0.0\\VelmoraStore.exe", store + L"\\5.1.0.0\\Velmora.exe",
                                   std::wstring(L"C:\\Program Files\\VelmoraBox\\VelmoraBox.exe"),
                                   std::wstring(L"C:\\Program Files\\VelmoraBox\\VelmoraBoxVM.exe"),
                                   install + L"\\Image\\system.vdi"}) {
    EXPECT_TRUE(fs::exists(Host(file))) << platform::WideToUtf8(file);
  }
  const std::wstring data = platform::RegReadString(Hive::LocalMachine, product, L"VelmoraData", L"");
  for (const wchar_t* name : {L"VelmoraStore", L"VelmoraBox", L"VelmoraImage"}) {
    const fs::path folder = Host(data + L"\\Component\\" + name);
    EXPECT_EQ(ReadFile(folder / "setup-args.txt"), "\n");
    EXPECT_TRUE(fs::exists(folder / "payload/readme.txt"));
  }

  // One request to the update service: the second run found the product installed.
  EXPECT_EQ(Count(ReadFile(prefix / "update.log"), "\n"), 1u);
  std::string log;
  for (const auto& entry : fs::recursive_directory_iterator(platform::PrefixDir() / "drive_c")) {
    if (entry.path().filename() == "velmora_install.log") log = ReadFile(entry.path());
  }
  EXPECT_EQ(Count(log, "InstallMain: set registery2 success\n"), 1u);
  EXPECT_EQ(Count(log, "Begin: velmora already install\n"), 1u);
  EXPECT_EQ(Count(log, " log start\n"), 2u);
}

// The component "Big" (1 MiB that does not compress, and a Setup.exe that
// exits 0) packed without compression into `files`, and a manifest in
// `prefix` that lists it with a size of 1000 bytes: the room check before the
// download believes that figure, and the archive is larger.
void ServeBigComponent(const fs::path& prefix, const fs::path& files) {
  const fs::path src = prefix / "build";
  std::string payload(kBigPayload, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 2654435761u >> 24);
  velmora::testing::WriteFile(src / "payload.bin", payload);
  velmora::testing::WriteFile(src / "Setup.exe", "#!/bin/sh\nexit 0\n");
  fs::create_directories(files);
  ASSERT_EQ(testing::RunTool({testing::SevenZip(), "a", "-t7z", "-mx0", (files / "Big.7z").string(), "."}, src), 0);
  const nlohmann::json manifest = {
      {"code", 0},
      {"data",
       {{"version", "1.0.0.0"},
        {"components",
         {{{"type", 1}, {"name", "Big"}, {"url", "{base}/Big.7z"}, {"size", 1000},
           {"md5", GetFileMd5(files / "Big.7z")}, {"version", "1"}}}}}}};
  velmora::testing::WriteFile(prefix / "manifest.json", manifest.dump());
}

// Extraction into a data folder on a full disk: the error keeps its code (5)
// with the disk-full system code as detail, and the log names the drive.
// The full disk is a small tmpfs in a mount namespace of the installer's own.
TEST(LinuxInstallerProgram, FullDataDiskIsReportedAsSuch) {
  if (testing::RunTool({"unshare", "-rm", "true"}) != 0) {
    GTEST_SKIP() << "no user and mount namespaces on this machine";
  }
  TempPrefix prefix;
  const fs::path files = prefix / "files";
  ServeBigComponent(prefix.path(), files);
  testing::DevServer server({"--root=" + files.string(), "--manifest=" + (prefix / "manifest.json").string()},
                            prefix / "files.log");
  const fs::path data = Host(L"C:\\VelmoraData");
  fs::create_directories(data);

  setenv("VELMORA_UPDATE_HOST", server.base().c_str(), 1);
  setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
  setenv("VELMORA_REPORT_PORT", "9", 1);
  const int rc = testing::RunTool(
      {"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\" && exec \"$2\" /S", "sh",
       data.string(), VELMORA_INSTALL_PATH});
  for (const char* name : {"VELMORA_UPDATE_HOST", "VELMORA_REPORT_HOST", "VELMORA_REPORT_PORT"}) unsetenv(name);
  EXPECT_EQ(rc, 0);

  const std::string log = ReadFile(Host(platform::WorkFolder() + L"\\velmora_install.log"));
  EXPECT_NE(log.find("InstallComps: extract file fail\n"), std::string::npos) << log;
  EXPECT_NE(log.find("InstallComps: not enough space on drive C:, "), std::string::npos) << log;
  EXPECT_NE(log.find("InstallMain: install comps fail\n"), std::string::npos) << log;
  // The room named is what the archive unpacks to, not its packed size.
  const size_t needed_at = log.find(" bytes needed");
  ASSERT_NE(needed_at, std::string::npos) << log;
  const size_t number = log.rfind(' ', needed_at - 1) + 1;
  EXPECT_GE(std::stoull(log.substr(number, needed_at - number)), kBigPayload) << log;
}

// The same, with the registry on the full drive too (the whole prefix is one
// small tmpfs, seeded with the prefix as it was): the failure end removes
// the half-unpacked folder, so that the product key can be taken away again,
// and the log says so. The registry is read back before the namespace goes.
TEST(LinuxInstallerProgram, DiskFilledByTheExtractionLeavesNoProductKey) {
  if (testing::RunTool({"unshare", "-rm", "true"}) != 0) {
    GTEST_SKIP() << "no user and mount namespaces on this machine";
  }
  TempPrefix prefix;
  velmora::testing::TempDir out;
  const fs::path files = out / "files";
  ServeBigComponent(out.path(), files);
  testing::DevServer server({"--root=" + files.string(), "--manifest=" + (out / "manifest.json").string()},
                            out / "files.log");
  // The installer runs as root of its user namespace, so as an elevated run
  // with its work folder in C:\windows\Temp.
  const fs::path log = Host(L"C:\\windows\\Temp\\Velmora\\velmora_install.log");
  fs::create_directories(log.parent_path());
  // Room for what is there, the archive and the registry's writes, not for
  // the archive unpacked as well.
  uint64_t used = 0;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
    if (entry.is_regular_file()) used += entry.file_size() + 4096;
  }
  const uint64_t room = used + fs::file_size(files / "Big.7z") + kBigPayload / 2;

  setenv("VELMORA_UPDATE_HOST", server.base().c_str(), 1);
  setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
  setenv("VELMORA_REPORT_PORT", "9", 1);
  const int rc = testing::RunTool(
      {"unshare", "-rm", "sh", "-c",
       "cp -a \"$1/.\" \"$3/saved\" && mount -t tmpfs -o size=$5 tmpfs \"$1\" && cp -a \"$3/saved/.\" \"$1\" && "
       "\"$2\" /S; cp \"$6\" \"$3/log.txt\"; \"$4\" reg query 'HKLM\\SOFTWARE\\Halvorn\\Velmora' > \"$3/key.txt\" 2>&1; "
       "echo $? > \"$3/key.rc\"",
       "sh", prefix.path().string(), VELMORA_INSTALL_PATH, out.path().string(), VELMORA_SYS_PATH,
       std::to_string(room), log.string()});
  for (const char* name : {"VELMORA_UPDATE_HOST", "VELMORA_REPORT_HOST", "VELMORA_REPORT_PORT"}) unsetenv(name);
  EXPECT_EQ(rc, 0);

  const std::string text = ReadFile(out / "log.txt");
  ASSERT_NE(text.find("InstallComps: not enough space on drive C:, "), std::string::npos) << text;
  EXPECT_NE(text.find("InstallMain: install comps fail\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DeleteProductKey: product key removed\n"), std::string::npos) << text;
  EXPECT_EQ(ReadFile(out / "key.rc"), "1\n") << ReadFile(out / "key.txt");
}

// The working folder's drive fills up during the download. The full drive is
// a small tmpfs over the working folder, in a mount namespace of the
// installer's own; what the run left there is listed before the namespace
// goes. The manifest understates the size (1000 bytes for 1 MiB), so the
// check before the download passes. Whether the downloader runs out of room
// on the way (the server announces no length) or refuses at once and only a
// plain GET could try: no GET fills the drive, nothing of the archive stays,
// and the log names the full drive.
TEST(LinuxInstallerProgram, DriveFilledByTheDownloadIsReportedAsAFullDisk) {
  if (testing::RunTool({"unshare", "-rm", "true"}) != 0) {
    GTEST_SKIP() << "no user and mount namespaces on this machine";
  }
  const struct {
    const char* what;
    std::vector<std::string> flags;
    bool plain_get_asked;
  } cases[] = {
      {"downloader runs out of room", {"--no-length"}, false},
      {"length announced", {}, true},
  };
  for (const auto& c : cases) {
    TempPrefix prefix;
    const fs::path files = prefix / "files";
    ServeBigComponent(prefix.path(), files);
    const uint64_t real_size = fs::file_size(files / "Big.7z");
    std::vector<std::string> flags = {"--root=" + files.string(), "--manifest=" + (prefix / "manifest.json").string(),
                                      "--log-header=User-Agent"};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    testing::DevServer server(flags, prefix / "files.log");
    const fs::path work = Host(platform::WorkFolder());
    fs::create_directories(work);
    const fs::path out = prefix / "out";
    fs::create_directories(out);

    setenv("VELMORA_UPDATE_HOST", server.base().c_str(), 1);
    setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
    setenv("VELMORA_REPORT_PORT", "9", 1);
    const int rc = testing::RunTool({"unshare", "-rm", "sh", "-c",
                                     "mount -t tmpfs -o size=512k,mode=0700 tmpfs \"$1\" && \"$2\" /S; "
                                     "ls -A \"$1\" > \"$3/left.txt\"; cp \"$1/velmora_install.log\" \"$3/log.txt\"",
                                     "sh", work.string(), VELMORA_INSTALL_PATH, out.string()});
    for (const char* name : {"VELMORA_UPDATE_HOST", "VELMORA_REPORT_HOST", "VELMORA_REPORT_PORT"}) unsetenv(name);
    EXPECT_EQ(rc, 0) << c.what;

    const std::string log = ReadFile(out / "log.txt");
    EXPECT_NE(log.find("DoDownload: not enough space on drive C: for Big, "), std::string::npos) << c.what << log;
    EXPECT_NE(log.find("InstallMain: download fail\n"), std::string::npos) << c.what << log;
    EXPECT_EQ(ReadFile(out / "left.txt").find("Big.7z"), std::string::npos) << c.what << ReadFile(out / "left.txt");
    // The plain GET carries the installer's own user agent.
    EXPECT_EQ(ReadFile(prefix / "files.log").find("velmora_install") != std::string::npos, c.plain_get_asked)
        << c.what << ReadFile(prefix / "files.log");
    // A figure, when there is one, is never below the archive's real size.
    const size_t needed_at = log.find(" bytes needed");
    if (needed_at != std::string::npos) {
      const size_t number = log.rfind(' ', needed_at - 1) + 1;
      EXPECT_GE(std::stoull(log.substr(number, needed_at - number)), real_size) << c.what << log;
    }
  }
}

// A read-only working folder, or a whole read-only prefix (a read-only bind
// mount in the installer's own mount namespace, which holds even for root):
// the install fails with the system's code, and since the log file cannot be
// made either, the lines naming the folder arrive on the standard error.
TEST(LinuxInstallerProgram, ReadOnlyWorkingFolderIsReportedWithTheSystemCode) {
  if (testing::RunTool({"unshare", "-rm", "true"}) != 0) {
    GTEST_SKIP() << "no user and mount namespaces on this machine";
  }
  for (const bool whole_prefix : {false, true}) {
    TempPrefix prefix;
    velmora::testing::TempDir out;
    const fs::path components = out / "components";
    ASSERT_EQ(testing::RunTool({VELMORA_DEMO_DIR "/build-components", components.string()}), 0);
    testing::DevServer server({"--root=" + (components / "files").string(),
                               "--manifest=" + (components / "manifest.json").string()},
                              out / "files.log");
    const fs::path work = Host(platform::WorkFolder());
    ASSERT_TRUE(platform::PrepareWorkFolder(platform::WorkFolder()).ok);  // as an earlier run left it
    const fs::path read_only = whole_prefix ? platform::PrefixDir() : work;

    setenv("VELMORA_UPDATE_HOST", server.base().c_str(), 1);
    setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
    setenv("VELMORA_REPORT_PORT", "9", 1);
    const int rc = testing::RunTool(
        {"unshare", "-rm", "sh", "-c",
         "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" /S 2> \"$3/stderr.txt\"",
         "sh", read_only.string(), VELMORA_INSTALL_PATH, out.path().string()});
    for (const char* name : {"VELMORA_UPDATE_HOST", "VELMORA_REPORT_HOST", "VELMORA_REPORT_PORT"}) unsetenv(name);
    EXPECT_EQ(rc, 0) << whole_prefix;

    const std::string err = ReadFile(out / "stderr.txt");
    const std::string folder = platform::WideToUtf8(platform::WorkFolder());
    const std::string cause = std::generic_category().message(EROFS) + " (" + std::to_string(EROFS) + ")";
    EXPECT_NE(err.find("Open: log file " + folder + "\\velmora_install.log cannot be written: " + cause),
              std::string::npos)
        << whole_prefix << err;
    EXPECT_NE(err.find("Download: working folder " + folder + " cannot be written: " + cause + "\n"),
              std::string::npos)
        << whole_prefix << err;
    EXPECT_NE(err.find("InstallMain: download fail\n"), std::string::npos) << whole_prefix << err;
    // Nothing was fetched into a folder that cannot hold it.
    EXPECT_EQ(ReadFile(out / "files.log").find("GET"), std::string::npos) << whole_prefix;
  }
}

}  // namespace
}  // namespace velmora::engine
