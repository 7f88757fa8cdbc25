// After any kill and one more run, the product is installed and whole, or
// not installed and the run says so. The search kills the install at each
// step the pipeline reaches (each download, each checksum verdict, each
// extraction, before and after each setup, each registry stage, the
// completion mark), one step per seed, in a child process that ends with
// SIGKILL as power loss or the task manager would end it; then checks what
// the next run would find and runs it. The step is chosen by its place in
// the pipeline, not by time, so a seed always kills at the same point.
//
// VELMORA_KILL_SEED=<n> runs only seed n (a replay line is printed for each
// counter-example found).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "config/preinstall_checks.h"
#include "install_test_fixture.h"

namespace velmora::engine::testing {
namespace {

constexpr const char* kVersion = "1.2.3.0";

// A setup that leaves what the installed-check looks for: `markers` in the
// host folder `folder`.
std::vector<ArchiveEntry> MarkerSetup(const fs::path& folder, std::initializer_list<const char*> markers) {
  std::string script = "#!/bin/sh\nset -e\nmkdir -p '" + folder.string() + "'\n";
  for (const char* m : markers) script += "printf x > '" + (folder / m).string() + "'\n";
  return {{"Setup.exe", script + "exit 0\n"}, {"data/payload.bin", std::string(4096, 'p')}};
}

class KillAnywhere : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    const std::wstring install = GlobalConfig::Get().install_path;
    WriteManifest({
        AddArchive("VelmoraStore", kStoreComponent,
                   MarkerSetup(Host(install + L"\\Application\\1.0.0.0"), {"VelmoraStore.exe", "Velmora.exe"})),
        AddArchive("VelmoraBox", kVmBox,
                   MarkerSetup(Host(L"C:\\Program Files\\VelmoraBox"), {"VelmoraBox.exe", "VelmoraBoxVM.exe"})),
        AddArchive("VelmoraImage", kAndroidImage, MarkerSetup(Host(install + L"\\Image"), {"system.vdi"})),
    });
    StartServer();
  }

  // A machine on which nothing was ever installed, the downloads included.
  void Reset() {
    for (const wchar_t* key : {L"SOFTWARE\\Halvorn", L"SOFTWARE\\VelmoraBox",
                               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora"}) {
      platform::RegDeleteTree(Hive::LocalMachine, key);
    }
    platform::RegDeleteTree(Hive::ClassesRoot, L"Velmora");
    GlobalConfig& c = GlobalConfig::Get();
    for (const std::wstring& folder : {std::wstring(L"C:\\Program Files"), c.data_path, c.work_dir}) {
      std::error_code ec;
      fs::remove_all(Host(folder), ec);
    }
    fs::create_directories(Host(c.work_dir));
    c.error_code = c.detail_code_0 = c.detail_code_1 = 0;
    c.cancel_requested = false;
    c.current_component.clear();
    c.product_version.clear();
  }

  // Runs an install in a child process; `watch` sees each step there.
  // The child's exit status.
  static int InChild(const std::function<void(const std::string&)>& watch) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      Recorder rec;
      Install engine(rec);
      engine.WatchStages(watch);
      engine.InstallMain();
      _exit(rec.WithState("complete").size() == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // What is missing from a whole install ("" when nothing is).
  static std::string Missing() {
    std::string missing;
    const ProductPaths& p = ProductPaths::Get();
    for (int type : {kStoreComponent, kVmBox, kAndroidImage}) {
      if (!p.IsComponentInstalled(type)) missing += " component " + std::to_string(type) + ";";
    }
    const GlobalConfig& c = GlobalConfig::Get();
    const struct {
      Hive hive;
      std::wstring key;
      const wchar_t* name;
      std::string want;
    } values[] = {
        {Hive::LocalMachine, ProductKey(), L"InstallPath", platform::WideToUtf8(c.install_path)},
        {Hive::LocalMachine, ProductKey(), L"VelmoraData", platform::WideToUtf8(c.data_path)},
        {Hive::LocalMachine, ProductKey(), L"Version", kVersion},
        {Hive::LocalMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora", L"DisplayVersion",
         kVersion},
        {Hive::ClassesRoot, L"Velmora", L"URL Protocol", "*"},
    };
    for (const auto& v : values) {
      const std::string got = platform::WideToUtf8(platform::RegReadString(v.hive, v.key, v.name, L"<none>"));
      if (got == "<none>" || (v.want != "*" && got != v.want)) {
        missing += " " + platform::WideToUtf8(v.name) + " = " + got + ";";
      }
    }
    if (platform::RegReadQword(Hive::LocalMachine, ProductKey(), L"ChannelId", 0) != 10000) missing += " ChannelId;";
    for (const wchar_t* name : {L"VelmoraAutoStartSwitch", L"AppStoreAutoStartSwitch"}) {
      if (platform::RegReadQword(Hive::LocalMachine, p.SettingsKey(), name, 9) != 1) {
        missing += " " + platform::WideToUtf8(name) + ";";
      }
    }
    return missing;
  }

  // What the next run's front-end asks first, for either client.
  static bool CountsAsInstalled() { return IsProductInstalled(0) || IsProductInstalled(1); }

  // The steps of a whole install, in order.
  std::vector<std::string> Steps() {
    Reset();
    const fs::path list = prefix_ / "steps.txt";
    const int status = InChild([&](const std::string& step) {
      std::ofstream(list, std::ios::app) << step << "\n";
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an install without a kill did not complete";
    std::vector<std::string> steps;
    std::istringstream in(ReadFile(list));
    for (std::string line; std::getline(in, line);) steps.push_back(line);
    return steps;
  }

  // Kills the install at step `seed` (of `steps`), then checks what is left
  // and runs the install once more; "" or what went wrong.
  std::string Search(size_t seed, const std::vector<std::string>& steps) {
    Reset();
    const size_t at = seed % steps.size();
    size_t seen = 0;
    const int status = InChild([&](const std::string&) {
      if (seen++ == at) raise(SIGKILL);
    });
    if (!WIFSIGNALED(status)) return "the run ended before step " + steps[at] + " was reached";
    if (CountsAsInstalled()) {
      if (const std::string m = Missing(); !m.empty()) return "counts as installed, but lacks:" + m;
    }
    // The next run, as the front-ends begin it.
    GlobalConfig::Get().error_code = 0;
    if (CountsAsInstalled()) return "";
    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    const bool completed = rec.WithState("complete").size() == 1;
    const bool failed = rec.WithState("error").size() == 1;
    if (CountsAsInstalled()) {
      if (const std::string m = Missing(); !m.empty()) return "the next run left it installed, lacking:" + m;
      if (!completed) return "the next run left it installed without saying complete";
      return "";
    }
    if (!failed) return "the next run left it not installed and said no error";
    // Nothing here makes an install fail: the archives are served whole.
    return "the next run failed with error " + std::to_string(GlobalConfig::Get().error_code);
  }
};

TEST_F(KillAnywhere, EveryKillEndsInstalledAndWholeOrNotInstalledAndSaidSo) {
  const std::vector<std::string> steps = Steps();
  ASSERT_FALSE(steps.empty());
  ASSERT_TRUE(Missing().empty()) << Missing();
  // Every stage of the pipeline is among the kill points.
  for (const char* stage : {"download VelmoraStore", "md5 VelmoraImage", "extract VelmoraBox", "setup VelmoraImage",
                            "setup done VelmoraImage", "registry1", "registry2", "post install", "auto start",
                            "mark installed"}) {
    EXPECT_NE(std::find(steps.begin(), steps.end(), stage), steps.end()) << stage;
  }
  std::vector<size_t> seeds;
  if (const char* only = std::getenv("VELMORA_KILL_SEED")) {
    seeds.push_back(std::strtoul(only, nullptr, 10));
  } else {
    for (size_t s = 0; s < steps.size(); ++s) seeds.push_back(s);
  }
  for (const size_t seed : seeds) {
    const std::string found = Search(seed, steps);
    if (found.empty()) continue;
    ADD_FAILURE() << "killed at \"" << steps[seed % steps.size()] << "\": " << found << "\n  replay: VELMORA_KILL_SEED="
                  << seed << " engine_tests --gtest_filter=KillAnywhere.*";
  }
}

}  // namespace
}  // namespace velmora::engine::testing
