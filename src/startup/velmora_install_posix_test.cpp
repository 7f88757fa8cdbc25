// Runs the built installer on a temporary prefix: copies stamped with
// velmora-stamp, started with /S, their log and registry checked afterwards.

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "platform/front_request.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "config/preinstall_checks.h"
#include "config/product_paths.h"
#include "startup/single_installer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "ui/skin_archive.h"
#include "ui/toolkit/headless_backend.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/window_base.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

using testing::RunTool;

class LinuxInstallerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing leaves the machine: the services point at a closed local port.
    setenv("VELMORA_UPDATE_HOST", "http://127.0.0.1:9", 1);
    setenv("VELMORA_UPDATE_TEST_HOST", "http://127.0.0.1:9", 1);
    setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
    setenv("VELMORA_REPORT_PORT", "9", 1);
  }

  // A copy of the installer, stamped with `json` unless it is empty.
  fs::path Installer(const std::string& json) {
    const fs::path copy = prefix_ / ("setup-" + std::to_string(++copies_) + ".exe");
    fs::copy_file(VELMORA_INSTALL_EXE, copy);
    if (!json.empty()) {
      EXPECT_EQ(RunTool({VELMORA_STAMP_EXE, "--json", json, copy.string()}), 0);
    }
    return copy;
  }

  fs::path WorkFolder() { return *platform::ToHostPath(platform::WorkFolder()); }
  std::string Log() { return testing::ReadFile(WorkFolder() / "velmora_install.log"); }
  uint64_t ChannelId() {
    return platform::RegReadQword(Hive::LocalMachine, ProductPaths::Get().ProductKey(), L"ChannelId", 2000);
  }
  std::string InstallSource() {
    return platform::WideToUtf8(platform::RegReadString(
        Hive::LocalMachine, ProductPaths::Get().ProductKey(), L"InstallSource", L"<none>"));
  }

  testing::TempPrefix prefix_;
  int copies_ = 0;
};

constexpr char kRecord[] =
    R"({"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,"display_name":"HalvornOrvistore"})";

TEST_F(LinuxInstallerProgramTest, HeadlessRunRecordsChannel) {
  const fs::path exe = Installer(kRecord);
  testing::WriteFile(WorkFolder() / "leftover.txt", "from an earlier run");
  EXPECT_EQ(RunTool({exe.string(), "/S"}), 0);
  EXPECT_EQ(ChannelId(), 10000u);
  EXPECT_EQ(InstallSource(), kRecord);
  EXPECT_FALSE(fs::exists(WorkFolder() / "leftover.txt"));
  const std::string log = Log();
  EXPECT_TRUE(std::regex_search(log, std::regex("^\n\n={65}\n\\[[^\\]]+\\]  log start\n"))) << log;
  for (const char* line : {"] ReadInstallConfig: install json:\n",
                           "] ReadInstallConfig: set channel id: 10000\n",
                           "] Init: install_mode: full silent\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // A second run appends to the same file with its own banner.
  EXPECT_EQ(RunTool({exe.string(), "/s", "--mode=1"}), 0);
  const std::string twice = Log();
  EXPECT_EQ(twice.substr(0, log.size()), log);
  EXPECT_EQ(twice.find("log start", log.size()) != std::string::npos, true);
}

TEST_F(LinuxInstallerProgramTest, ChannelRecordTable) {
  struct Case {
    const char* name;
    std::string json;  // "" leaves the copy unstamped
    const char* log_line;
    uint64_t channel_id;  // 2000: nothing written
  };
  const Case cases[] = {
      {"no record", "", "ReadInstallConfig: compare magic failed.\n", 2000},
      {"channel as text", R"({"channel_id":"10000"})",
       "ReadInstallConfig: parse install json failed: [json.exception.type_error", 2000},
      {"no channel", R"({"build_id":5})", "ReadInstallConfig: set channel id: 0\n", 0},
      {"channel 77", R"({"channel_id":77})", "ReadInstallConfig: set channel id: 77\n", 77},
  };
  for (const auto& c : cases) {
    testing::TempPrefix prefix;  // each case on a new machine
    const fs::path exe = Installer(c.json);
    EXPECT_EQ(RunTool({exe.string(), "/S"}), 0) << c.name;
    EXPECT_NE(Log().find(c.log_line), std::string::npos) << c.name << "\n" << Log();
    EXPECT_EQ(ChannelId(), c.channel_id) << c.name;
  }
}

TEST_F(LinuxInstallerProgramTest, DamagedRecordIsRefused) {
  const fs::path exe = Installer(kRecord);
  // Change one digit inside the record at the end of the file.
  std::fstream file(exe, std::ios::in | std::ios::out | std::ios::binary);
  const auto size = static_cast<std::streamoff>(fs::file_size(exe));
  std::string tail(256, '\0');
  file.seekg(size - 256);
  file.read(tail.data(), 256);
  file.seekp(size - 256 + static_cast<std::streamoff>(tail.rfind("10000")));
  file.put('2');
  file.close();
  EXPECT_EQ(RunTool({exe.string(), "/S"}), 0);
  EXPECT_NE(Log().find("ReadInstallConfig: install json md5 mismatch\n"), std::string::npos) << Log();
  EXPECT_EQ(ChannelId(), 2000u);
}

TEST_F(LinuxInstallerProgramTest, FullyInstalledProductKeepsItsChannel) {
  const ProductPaths& paths = ProductPaths::Get();
  platform::RegWriteQword(Hive::LocalMachine, paths.ProductKey(), L"ChannelId", 555);
  // An install that finished wrote its version last.
  platform::RegWriteString(Hive::LocalMachine, paths.ProductKey(), kInstalledMark, L"1.2.3.0");
  for (const wchar_t* f : {L"C:\\Program Files\\VelmoraBox\\VelmoraBox.exe",
                           L"C:\\Program Files\\VelmoraBox\\VelmoraBoxVM.exe",
                           L"C:\\Program Files\\Halvorn\\Velmora\\Image\\system.vdi",
                           L"C:\\Program Files\\Halvorn\\Velmora\\Application\\1.0.0.0\\VelmoraStore.exe",
                           L"C:\\Program Files\\Halvorn\\Velmora\\Application\\1.0.0.0\\Velmora.exe"}) {
    testing::WriteFile(*platform::ToHostPath(f), "x");
  }
  const fs::path exe = Installer(kRecord);
  EXPECT_EQ(RunTool({exe.string(), "/S"}), 0);
  EXPECT_EQ(ChannelId(), 555u);
  const std::string log = Log();
  EXPECT_EQ(log.find("set channel id"), std::string::npos) << log;
  EXPECT_NE(log.find("] Begin: velmora already install\n"), std::string::npos) << log;
}

// A second installer on the same machine leaves the running one's working
// folder, log and registry alone, says why on its standard error and exits 0.
TEST_F(LinuxInstallerProgramTest, SecondInstallerLeavesTheRunningOneAlone) {
  const fs::path exe = Installer(kRecord);
  // (The downloader's lock file: unlike its partial file, no later run keeps it.)
  testing::WriteFile(WorkFolder() / "VelmoraBox.7z.lock", "the running one's download");
  testing::WriteFile(WorkFolder() / "velmora_install.log", "the running one's log\n");
  {
    SingleInstaller running;
    ASSERT_TRUE(running.Claim());
    const fs::path err = prefix_ / "second-stderr.txt";
    EXPECT_EQ(RunTool({"sh", "-c", "exec \"$0\" /S 2> \"$1\"", exe.string(), err.string()}), 0);
    EXPECT_EQ(testing::ReadFile(WorkFolder() / "VelmoraBox.7z.lock"), "the running one's download");
    EXPECT_EQ(Log(), "the running one's log\n");
    EXPECT_EQ(testing::ReadFile(err), "another installer is running, exit\n");
    EXPECT_EQ(ChannelId(), 2000u);
  }
  // Another machine (prefix) is not affected by this one's installer.
  {
    SingleInstaller running;
    ASSERT_TRUE(running.Claim());
    testing::TempPrefix other;
    EXPECT_EQ(RunTool({exe.string(), "/S"}), 0);
    EXPECT_EQ(Log().find("another installer is running"), std::string::npos) << Log();
  }
  // Once the first has ended, the next one runs as usual.
  EXPECT_EQ(RunTool({exe.string(), "/S"}), 0);
  EXPECT_FALSE(fs::exists(WorkFolder() / "VelmoraBox.7z.lock"));
  EXPECT_EQ(ChannelId(), 10000u);
}

// The running installer's window comes to the front when the user starts a
// second one: this process plays the running installer with its window on
// the headless host, the built installer is the second.
TEST_F(LinuxInstallerProgramTest, SecondInstallerBringsTheRunningWindowForward) {
  struct MainWindow : ui::WindowBase {
    std::string ClassName() const override { return "main"; }
    std::string SkinFile() const override { return "velmor_install_ui.xml"; }
  };
  // The lock and the request channel in this test's folder, for this
  // process and the installer it starts.
  struct Restore {
    explicit Restore(const fs::path& runtime) {
      if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved = old;
      testing::SetEnv("XDG_RUNTIME_DIR", runtime.string());
    }
    ~Restore() {
      ui::Toolkit::Get().SetFrontRequest(nullptr);
      ui::Toolkit::Get().SetBackend(nullptr);
      testing::SetEnv("XDG_RUNTIME_DIR", saved);
    }
    std::string saved;
  } restore(prefix_.path());
  ui::Toolkit& toolkit = ui::Toolkit::Get();
  auto backend = std::make_unique<ui::HeadlessBackend>();
  ui::HeadlessBackend& host = *backend;
  toolkit.SetBackend(std::move(backend));
  ASSERT_TRUE(ui::RegisterSkinArchive());
  {
    SingleInstaller running;
    ASSERT_TRUE(running.Claim());
    toolkit.SetFrontRequest(platform::FrontRequest::Open(SingleInstaller::FrontRequestName()));
    MainWindow window;
    ASSERT_TRUE(window.Create(nullptr, "velmora_install"));
    const auto poll = [&] { return host.FireTimer(window.root(), ui::WindowBase::kFrontRequestTimer); };
    ASSERT_TRUE(poll());
    EXPECT_TRUE(host.presented().empty());

    const std::string log = Log();
    EXPECT_EQ(RunTool({Installer(kRecord).string(), "/S"}), 0);
    EXPECT_EQ(Log(), log);  // the running installer's log is its own
    ASSERT_TRUE(poll());
    EXPECT_EQ(host.presented(), std::vector<std::string>{"main"});
  }
}

}  // namespace
}  // namespace velmora
