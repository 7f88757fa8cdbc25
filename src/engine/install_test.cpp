// The install pipeline against velmora-devserver (update service and file
// server), with the component archives each test makes: on both platforms.

#include "engine/install.h"

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <curl/curl.h>

#include "config/preinstall_checks.h"
#include "engine/archive/archive_extract.h"
#include "engine/disk_space.h"
#include "engine/http/http_client.h"
#include "engine/install_test_fixture.h"
#include "engine/install_thread.h"
#include "platform/known_folders.h"

namespace velmora::engine {
namespace {

using testing::Count;
using testing::InstallTest;
using testing::ProductKey;
using testing::Recorder;
using velmora::testing::ReadFile;
using velmora::testing::TempPrefix;
using velmora::testing::WriteFile;
namespace fs = std::filesystem;
using nlohmann::json;
using platform::Hive;

// The log file is opened once per process; it lives in a prefix of its own
// for the whole run, while every test works in a fresh prefix.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    log_prefix_ = std::make_unique<TempPrefix>();
    curl_global_init(CURL_GLOBAL_ALL);
    ProductPaths::Get().Setup(L"Velmora");
    // The test's own temporary folder: the elevated run's working folder
    // is the machine's, shared by test programs running side by side.
    Logger::Instance().Open(platform::TempFolder() + L"\\Velmora", L"velmora_install");
  }
  void TearDown() override {
    curl_global_cleanup();
    log_prefix_.reset();
  }

 private:
  std::unique_ptr<TempPrefix> log_prefix_;
};
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

TEST(DownloadProgress, OverallPercentageCountsFinishedComponents) {
  const struct {
    double p;
    uint64_t size, finished, total;
    double expected;
  } cases[] = {
      {50, 300, 100, 400, 62.5},  // half of the second, after the first
      {50, 100, 0, 400, 12.5},    // half of the first
      {100, 300, 100, 400, 100},
      {0, 300, 100, 400, 25},
      {50, 0, 0, 0, 0},  // no bytes at all: no division by zero
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(OverallDownloadPercentage(c.p, c.size, c.finished, c.total), c.expected);
  }
}

TEST_F(InstallTest, RequestGoesToTheEndpointThatApiDebugModeChooses) {
  WriteManifest({AddComponent("A", 1)});
  StartServer();
  const struct {
    const char* what;
    std::optional<platform::RegValue> value;
    const char* path;
  } cases[] = {
      {"absent", std::nullopt, "/prod/v3/pcorv_client_update"},
      {"REG_QWORD 1", platform::RegValue::Qword(1), "/test/v3/pcorv_client_update"},
      {"REG_DWORD 1", platform::RegValue::Dword(1), "/prod/v3/pcorv_client_update"},
      {"REG_QWORD 2", platform::RegValue::Qword(2), "/prod/v3/pcorv_client_update"},
  };
  const std::regex body(
      R"(\{"client_type":[0-9]+,"guid":"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}",)"
      R"("scene":2,"supply_channel":10000\})");
  for (const auto& c : cases) {
    platform::SystemRegistry().DeleteValue(Hive::LocalMachine, ProductKey(), L"api_debug_mode");
    if (c.value) {
      platform::SystemRegistry().SetValue(Hive::LocalMachine, ProductKey(), L"api_debug_mode", *c.value);
    }
    fs::remove(prefix_ / "update.log");
    Recorder rec;
    Install engine(rec);
    ASSERT_TRUE(engine.RequestCompInfo()) << c.what;
    const json line = json::parse(ReadFile(prefix_ / "update.log"));
    EXPECT_EQ(line["path"], c.path) << c.what;
    const std::string sent = line["body"];
    EXPECT_TRUE(std::regex_match(sent, body)) << sent;
    EXPECT_EQ(line["headers"]["Content-Length"], std::to_string(sent.size()));
    EXPECT_EQ(line["headers"]["Ual-Access-Businessid"], "pc_orv");
    EXPECT_EQ(line["headers"]["User-Agent"], "velmora_install");
    EXPECT_EQ(engine.components().size(), 1u);
    EXPECT_EQ(GlobalConfig::Get().product_version, "1.2.3.0");
  }
}

// Every kind of unusable answer ends the pipeline at the first stage, keeps
// what start-up wrote and sends one "error".
TEST_F(InstallTest, UnusableManifestAnswersFailWithCodeOneOrSix) {
  const struct {
    const char* what;
    std::vector<std::string> flags;  // empty: manifest with the unsafe name below
    const char* name;
    int code, detail0;
  } cases[] = {
      {"code 1", {"--update-fail=code1"}, nullptr, 6, 0},
      {"empty components", {"--update-fail=empty-components"}, nullptr, 6, 0},
      {"HTML error page", {"--update-fail=html500"}, nullptr, 6, 0},
      {"empty body", {"--update-fail=empty-body"}, nullptr, 1, 200},
      {"malformed JSON", {"--update-fail=malformed"}, nullptr, 6, 0},
      {"missing keys", {"--update-fail=missing-keys"}, nullptr, 6, 0},
      {"mistyped keys", {"--update-fail=mistyped-keys"}, nullptr, 6, 0},
      {"name climbing out", {}, "../../evil", 6, 0},
      {"name with slash", {}, "a/b", 6, 0},
      {"name with backslash", {}, "a\\b", 6, 0},
      {"name with colon", {}, "C:x", 6, 0},
      {"name dot-dot", {}, "..", 6, 0},
      {"name dot", {}, ".", 6, 0},
      {"empty name", {}, "", 6, 0},
  };
  for (const auto& c : cases) {
    if (c.name != nullptr) {
      CompStruct comp = AddComponent("A", 1);
      comp.name = c.name;
      WriteManifest({comp});
    }
    StartServer(c.flags);
    platform::RegWriteQword(Hive::LocalMachine, ProductKey(), L"ChannelId", 10000);
    platform::RegWriteString(Hive::LocalMachine, ProductKey(), L"InstallSource", L"{\"channel_id\":10000}");
    GlobalConfig::Get().error_code = 0;
    GlobalConfig::Get().detail_code_0 = 0;
    log_start_ = ReadFile(Logger::Instance().HostPath()).size();

    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    EXPECT_EQ(GlobalConfig::Get().error_code, c.code) << c.what;
    EXPECT_EQ(GlobalConfig::Get().detail_code_0, c.detail0) << c.what;
    ASSERT_EQ(rec.Docs().size(), 1u) << c.what;
    EXPECT_EQ(rec.Docs()[0], json({{"state", "error"}})) << c.what;
    EXPECT_EQ(Count(LogText(), "InstallMain: request compinfo fail\n"), 1u) << c.what;
    EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, ProductKey(), L"ChannelId", 0), 10000u);
    EXPECT_EQ(RegString(ProductKey(), L"InstallSource"), "{\"channel_id\":10000}");
    EXPECT_EQ(FileRequests(), "") << c.what;  // nothing was fetched
  }
  EXPECT_FALSE(fs::exists(prefix_ / "evil.7z"));
}

TEST_F(InstallTest, NoUpdateServiceIsCodeOneWithTheSystemError) {
  StartServer({"--update-fail=code1"});
  velmora::testing::SetEnv("VELMORA_UPDATE_HOST", "http://127.0.0.1:1");
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 1);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, 0);
  EXPECT_EQ(GlobalConfig::Get().detail_code_1, testing::kConnectionRefused);
  EXPECT_EQ(rec.WithState("error").size(), 1u);
}

// An answer over 1 MiB is not read whole: code 1 with the status and the
// client's too-large code, before any JSON is looked at.
TEST_F(InstallTest, ManifestAnswerOverOneMebibyteIsCodeOne) {
  WriteFile(prefix_ / "manifest.json",
            json{{"code", 0}, {"padding", std::string(1 << 20, 'x')}, {"data", {{"version", "1"}}}}.dump());
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 1);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, 200);
  EXPECT_EQ(static_cast<uint32_t>(GlobalConfig::Get().detail_code_1), HttpClient::kAnswerTooLarge);
  EXPECT_EQ(rec.WithState("error").size(), 1u);
}

TEST_F(InstallTest, ThreeComponentsAreDownloadedExtractedAndSetUpInOrder) {
  const std::vector<CompStruct> comps = {AddComponent("VelmoraBox", 2, 0, 200000),
                                         AddComponent("VelmoraImage", 3),
                                         AddComponent("VelmoraStore", 1)};
  WriteManifest(comps);
  StartServer();
  Recorder rec;
  // Each "install" arrives before its archive is unpacked, after the earlier ones were.
  std::vector<std::string> order_faults;
  rec.hook = [&](const json& doc) {
    if (doc["state"] != "install") return;
    const size_t pos = doc["progress"];
    for (size_t i = 0; i < comps.size(); ++i) {
      const fs::path folder = ComponentFolder(comps[i].name);
      const bool ok = i + 1 < pos ? fs::exists(folder / "setup-args.txt") : !fs::exists(folder);
      if (!ok) order_faults.push_back(comps[i].name + " at " + std::to_string(pos));
    }
  };
  Install engine(rec);
  engine.InstallMain();

  EXPECT_EQ(GlobalConfig::Get().error_code, 0);
  EXPECT_TRUE(order_faults.empty()) << order_faults.front();
  const std::vector<json> docs = rec.Docs();
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs.back(), json({{"state", "complete"}}));
  const std::vector<json> installs = rec.WithState("install");
  ASSERT_EQ(installs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(installs[i], json({{"state", "install"}, {"progress", i + 1}, {"total", 3}, {"component", comps[i].type}}));
  }
  double last = 0;
  for (const json& d : rec.WithState("download")) {
    EXPECT_GE(d["progress"].get<double>(), last);
    EXPECT_LE(d["progress"].get<double>(), 100.0);
    last = d["progress"];
  }
  EXPECT_EQ(engine.finished_bytes(), engine.total_bytes());
  EXPECT_EQ(engine.total_bytes(), comps[0].size + comps[1].size + comps[2].size);
  EXPECT_EQ(GlobalConfig::Get().current_component, "");

  // Setups ran with an empty command line, each in its own folder.
  for (const CompStruct& c : comps) {
    EXPECT_EQ(ReadFile(ComponentFolder(c.name) / "setup-args.txt"), "\n") << c.name;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(SetupWorkingFolder(c.name), ComponentFolder(c.name), ec))
        << c.name << " ran in " << SetupWorkingFolder(c.name);
    EXPECT_TRUE(fs::exists(ComponentFolder(c.name) / "data/payload.bin"));
  }

  const std::wstring key = ProductKey();
  EXPECT_EQ(RegString(key, L"InstallPath"), "C:\\Program Files\\Halvorn\\Velmora");
  EXPECT_EQ(RegString(key, L"VelmoraData"), platform::WideToUtf8(GlobalConfig::Get().data_path));
  EXPECT_EQ(RegString(key, L"Version"), "1.2.3.0");
  EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, key, L"ChannelId", 0), 10000u);
  const std::wstring settings = ProductPaths::Get().SettingsKey();
  EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, settings, L"VelmoraAutoStartSwitch", 9), 1u);
  EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, settings, L"AppStoreAutoStartSwitch", 9), 1u);
  const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
  EXPECT_EQ(RegString(uninstall, L"DisplayName"), "HalvornOrvistore");
  EXPECT_EQ(RegString(uninstall, L"DisplayVersion"), "1.2.3.0");
  EXPECT_EQ(platform::WideToUtf8(platform::RegReadString(Hive::ClassesRoot, L"Velmora", L"", L"")),
            "Velmora class");

  const std::string log = LogText();
  for (const char* line : {"InstallMain: request compinfo success", "Download: start download VelmoraBox",
                           "Download: download success VelmoraBox", "Download: start download VelmoraStore",
                           "InstallMain: download success", "InstallMain: set registery1 success",
                           "InstallComps: start install VelmoraBox", "InstallComps: extract file success",
                           "InstallComps: execute setup success", "InstallComps: install success VelmoraBox",
                           "InstallComps: install success VelmoraStore", "InstallMain: install comps success",
                           "InstallMain: set registery2 success"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  size_t pos = 0;
  for (const char* line : {"request compinfo success", "start download VelmoraBox", "download success VelmoraStore",
                           "set registery1 success", "start install VelmoraBox", "install success VelmoraStore",
                           "set registery2 success"}) {
    const size_t at = log.find(line, pos);
    ASSERT_NE(at, std::string::npos) << line << " out of order";
    pos = at;
  }
}

// The archives wait in the user's own folder between their check and their
// extraction, held open from the end of their download. One overwritten in
// between (here: with the other component's good archive) is not unpacked,
// and no setup from it runs; Windows refuses the write itself, and the
// verified archive is unpacked.
TEST_F(InstallTest, ArchiveOverwrittenAfterTheDownloadIsNotUnpacked) {
  const std::vector<CompStruct> comps = {AddComponent("VelmoraBox", 2), AddComponent("VelmoraStore", 1)};
  WriteManifest(comps);
  StartServer();
  Recorder rec;
  bool overwritten = false;
  rec.hook = [&](const json& doc) {
    if (doc["state"] == "install" && doc["progress"] == 1) {
      const std::string other = ReadFile(WorkDir() / "VelmoraStore.7z");
      WriteFile(WorkDir() / "VelmoraBox.7z", other);
      overwritten = ReadFile(WorkDir() / "VelmoraBox.7z") == other;
    }
  };
  Install engine(rec);
  engine.InstallMain();

  const std::string log = LogText();
  if (!overwritten) {
    EXPECT_EQ(GlobalConfig::Get().error_code, 0) << log;
    EXPECT_EQ(ReadFile(ComponentFolder("VelmoraBox") / "setup-args.txt"), "\n");
    return;
  }
  EXPECT_EQ(GlobalConfig::Get().error_code, 7);
  EXPECT_EQ(GlobalConfig::Get().current_component, "VelmoraBox");
  EXPECT_EQ(rec.WithState("error").size(), 1u);
  EXPECT_FALSE(fs::exists(ComponentFolder("VelmoraBox") / "setup-args.txt"));
  EXPECT_FALSE(fs::exists(ComponentFolder("VelmoraStore")));
  EXPECT_NE(log.find("compare md5 fail, local md5 " + GetFileMd5(served_ / "VelmoraStore.7z") +
                     ", expect md5 " + comps[0].md5),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("InstallMain: install comps fail"), std::string::npos);
}

// Another file put in an archive's place after its download (Linux allows
// it; Windows refuses it while the archive is held) changes nothing: the
// held bytes that were verified are unpacked, for a downloaded archive as
// for one found already there.
TEST_F(InstallTest, ArchiveReplacedAfterItsCheckLeavesTheVerifiedBytesUnpacked) {
  const std::vector<CompStruct> comps = {AddComponent("VelmoraBox", 2), AddComponent("VelmoraStore", 1)};
  WriteManifest(comps);
  StartServer();
  fs::create_directories(WorkDir());
  fs::copy_file(served_ / "VelmoraStore.7z", WorkDir() / "VelmoraStore.7z");
  const std::string wrong = ReadFile(served_ / "VelmoraBox.7z") + "x";
  Recorder rec;
  rec.hook = [&](const json& doc) {
    if (doc["state"] != "install" || doc["progress"] != 1) return;
    for (const char* name : {"VelmoraBox.7z", "VelmoraStore.7z"}) {
      WriteFile(WorkDir() / "swap", wrong);
      std::error_code ec;
      fs::rename(WorkDir() / "swap", WorkDir() / name, ec);
    }
  };
  Install engine(rec);
  engine.InstallMain();

  EXPECT_EQ(GlobalConfig::Get().error_code, 0) << LogText();
  EXPECT_EQ(FileRequests().find("/VelmoraStore.7z"), std::string::npos);
  for (const CompStruct& c : comps) {
    EXPECT_EQ(ReadFile(ComponentFolder(c.name) / "setup-args.txt"), "\n") << c.name;
  }
}

TEST_F(InstallTest, ShortcutAndAutoStartChoicesReachSetupAndSwitches) {
  WriteManifest({AddComponent("VelmoraStore", 1)});
  StartServer();
  const struct {
    bool desktop, start_menu, auto_start;
    const char* args;
    uint64_t switches;
  } cases[] = {
      {true, false, true, "--no-create-start-menu-link\n", 1},
      {false, true, false, "--no-create-desktop-link\n", 0},
      {false, false, false, "--no-create-desktop-link\n--no-create-start-menu-link\n", 0},
  };
  for (const auto& c : cases) {
    GlobalConfig& config = GlobalConfig::Get();
    config.create_desktop_link = c.desktop;
    config.create_start_menu_link = c.start_menu;
    config.auto_start = c.auto_start;
    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    ASSERT_EQ(config.error_code, 0);
    EXPECT_EQ(ReadFile(ComponentFolder("VelmoraStore") / "setup-args.txt"), c.args);
    const std::wstring settings = ProductPaths::Get().SettingsKey();
    EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, settings, L"VelmoraAutoStartSwitch", 9), c.switches);
    EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, settings, L"AppStoreAutoStartSwitch", 9), c.switches);
  }
}

TEST_F(InstallTest, ArchiveAlreadyPresentWithMatchingMd5IsNotFetched) {
  CompStruct present = AddComponent("Present", 3, 0, 3000);
  const CompStruct fetched = AddComponent("Fetched", 1, 0, 1000);
  fs::copy_file(served_ / "Present.7z", WorkDir() / "Present.7z");
  present.md5 = platform::ToLowerAscii(present.md5);
  WriteManifest({present, fetched});
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();

  ASSERT_EQ(GlobalConfig::Get().error_code, 0);
  EXPECT_EQ(FileRequests().find("/Present.7z"), std::string::npos) << FileRequests();
  EXPECT_NE(FileRequests().find("/Fetched.7z"), std::string::npos);
  const std::string upper = GetFileMd5(WorkDir() / "Present.7z");
  EXPECT_NE(upper, present.md5);
  EXPECT_NE(LogText().find("Download: already download md5 " + upper + "\n"), std::string::npos);
  const std::vector<json> downloads = rec.WithState("download");
  ASSERT_FALSE(downloads.empty());
  EXPECT_DOUBLE_EQ(downloads[0]["progress"].get<double>(),
                   100.0 * present.size / (present.size + fetched.size));
  EXPECT_EQ(downloads[0]["component"], 3);
}

TEST_F(InstallTest, WrongEntryAtTheArchivePathIsReplaced) {
  WriteManifest({AddComponent("A", 1, 0, 5000)});
  StartServer();
  for (const bool as_folder : {false, true}) {
    const fs::path entry = WorkDir() / "A.7z";
    fs::remove_all(entry);
    if (as_folder) {
      WriteFile(entry / "inside.txt", "x");
    } else {
      WriteFile(entry, std::string(20000, 'g'));
    }
    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    EXPECT_EQ(GlobalConfig::Get().error_code, 0) << as_folder;
    EXPECT_EQ(ReadFile(entry), ReadFile(served_ / "A.7z")) << as_folder;
  }
}

TEST_F(InstallTest, RefusedProbeFallsBackToAPlainGetAndClearsTheCodes) {
  WriteManifest({AddComponent("A", 1, 0, 5000)});
  StartServer({"--probe-status=503"});  // the downloader's probe fails
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 0);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, 0);
  EXPECT_NE(LogText().find("DoDownload: curl download fail, ravud code: 31\n"), std::string::npos);
  EXPECT_EQ(rec.Docs().back(), json({{"state", "complete"}}));
}

// A network that fails the downloads is tried again after the plan's waits,
// which the test's own wait records instead of sleeping.
NetworkWaitPlan RecordedWaits(std::vector<std::chrono::milliseconds>* slept,
                              std::function<void()> on_wait = nullptr) {
  NetworkWaitPlan plan;
  plan.waits = {std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(11)};
  plan.sleep = [slept, on_wait](std::chrono::milliseconds d) {
    slept->push_back(d);
    if (on_wait) on_wait();
    return true;
  };
  return plan;
}

NetworkWaitPlan NoWaits() {
  NetworkWaitPlan plan;
  plan.waits.clear();
  return plan;
}

// A server that refuses every connection: the archive is tried once and
// then after each wait of the plan, the window hears of every wait, and the
// install fails with the network's code once the plan is spent.
TEST_F(InstallTest, RefusedDownloadsAreTriedAgainAfterGrowingWaitsThenReported) {
  CompStruct comp = AddComponent("A", 1);
  comp.url = "http://127.0.0.1:1/A.7z";  // nothing listens there
  WriteManifest({comp});
  StartServer();
  Recorder rec;
  Install engine(rec);
  std::vector<std::chrono::milliseconds> slept;
  engine.PlanNetworkWaits(RecordedWaits(&slept));
  engine.InstallMain();

  using std::chrono::seconds;
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{seconds(2), seconds(5), seconds(11)}));
  std::vector<int64_t> announced;
  for (const json& d : rec.WithState("network_wait")) {
    EXPECT_EQ(d["component"], 1);
    announced.push_back(d["retry_in"].get<int64_t>());
  }
  EXPECT_EQ(announced, (std::vector<int64_t>{2, 5, 11}));
  EXPECT_EQ(GlobalConfig::Get().error_code, 2);
  EXPECT_EQ(GlobalConfig::Get().detail_code_1, testing::kConnectionRefused);
  EXPECT_EQ(rec.WithState("error").size(), 1u);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "DoDownload: http download fail, http code: "), 4u) << log;
  EXPECT_NE(log.find("DownloadWithRetries: network unavailable for A, try 2 of 4 in 2 s\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DownloadWithRetries: download of A failed 4 times for want of a network, giving up\n"),
            std::string::npos)
      << log;
}

// The server comes back during a wait: the next try fetches the archive and
// the install completes as if nothing had happened.
TEST_F(InstallTest, DownloadContinuesWhenTheServerComesBack) {
  // A port on which a server ran a moment ago, and runs no longer.
  std::unique_ptr<testing::DevServer> files =
      std::make_unique<testing::DevServer>(std::vector<std::string>{"--root=" + served_.string()}, prefix_ / "gone.log");
  const int port = files->port();
  files.reset();
  CompStruct comp = AddComponent("A", 1);
  comp.url = "http://127.0.0.1:" + std::to_string(port) + "/A.7z";
  WriteManifest({comp});
  StartServer();
  Recorder rec;
  Install engine(rec);
  std::vector<std::chrono::milliseconds> slept;
  engine.PlanNetworkWaits(RecordedWaits(&slept, [&] {
    if (!files) {
      files = std::make_unique<testing::DevServer>(
          std::vector<std::string>{"--root=" + served_.string(), "--port=" + std::to_string(port)},
          prefix_ / "back.log");
    }
  }));
  engine.InstallMain();
  EXPECT_EQ(slept.size(), 1u);
  EXPECT_EQ(rec.WithState("network_wait").size(), 1u);
  ASSERT_FALSE(rec.Docs().empty());
  EXPECT_EQ(rec.Docs().back(), json({{"state", "complete"}})) << GlobalConfig::Get().error_code;
  EXPECT_EQ(GlobalConfig::Get().error_code, 0);
}

// A server that keeps the connection and sends nothing: once the plan's
// clock says nothing came for the quiet time, the window is told that the
// installer waits for the network; the download goes on when bytes come.
// (The clock jumps ten seconds each time it is read, so the first look
// after the start finds the transfer quiet: the server holds every answer
// for three real seconds.)
TEST_F(InstallTest, SilentServerIsShownAsWaitingForTheNetwork) {
  WriteManifest({AddComponent("A", 1, 0, 64 << 10)});
  StartServer({"--get-delay-ms=3000"});
  Recorder rec;
  Install engine(rec);
  NetworkWaitPlan plan;
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
  plan.now = [clock] { return *clock += std::chrono::seconds(10); };
  engine.PlanNetworkWaits(plan);
  engine.InstallMain();
  const std::vector<json> docs = rec.Docs();
  const auto waiting = std::find(docs.begin(), docs.end(),
                                 json({{"state", "network_wait"}, {"component", 1}, {"retry_in", 0}}));
  ASSERT_NE(waiting, docs.end()) << json(docs).dump();
  EXPECT_TRUE(std::any_of(waiting, docs.end(), [](const json& d) { return d["state"] == "download"; }));
  EXPECT_EQ(docs.back(), json({{"state", "complete"}}));
  EXPECT_NE(LogText().find("DoDownload: nothing of A arrived for "), std::string::npos) << LogText();
}

TEST_F(InstallTest, BothDownloadsFailingGiveCodeTwoWithBothDetails) {
  CompStruct comp = AddComponent("A", 1);
  comp.url = "http://127.0.0.1:1/A.7z";  // nothing listens there
  WriteManifest({comp});
  StartServer();
  platform::RegWriteQword(Hive::LocalMachine, ProductKey(), L"ChannelId", 10000);
  Recorder rec;
  Install engine(rec);
  engine.PlanNetworkWaits(NoWaits());
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 2);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, 31);
  EXPECT_EQ(GlobalConfig::Get().detail_code_1, testing::kConnectionRefused);
  EXPECT_EQ(GlobalConfig::Get().current_component, "A");
  const std::string log = LogText();
  EXPECT_NE(log.find("DoDownload: curl download fail, ravud code: 31\n"), std::string::npos);
  EXPECT_NE(log.find("DoDownload: http download fail, http code: " + std::to_string(testing::kConnectionRefused) +
                     "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("InstallMain: download fail\n"), std::string::npos);
  EXPECT_EQ(rec.WithState("error").size(), 1u);
  // The download stage leaves start-up's values alone.
  EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, ProductKey(), L"ChannelId", 0), 10000u);
}

TEST_F(InstallTest, Md5MismatchIsCodeSeven) {
  CompStruct comp = AddComponent("A", 1);
  const std::string real = GetFileMd5(served_ / "A.7z");
  comp.md5 = "0123456789abcdef0123456789abcdef";
  WriteManifest({comp});
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 7);
  EXPECT_NE(LogText().find("Download: compare md5 fail, local md5 " + real +
                           ", expect md5 0123456789abcdef0123456789abcdef\n"),
            std::string::npos);
  EXPECT_EQ(rec.WithState("error").size(), 1u);
}

// The first archive's check runs while the second downloads; its mismatch
// ends the stage with the first component named and stops the second transfer.
TEST_F(InstallTest, WrongFirstArchiveStopsTheNextDownload) {
  CompStruct first = AddComponent("First", 1);
  first.md5 = "0123456789abcdef0123456789abcdef";
  const CompStruct second = AddComponent("Second", 2, 0, 4 << 20);
  WriteManifest({first, second});
  StartServer({"--throttle=262144"});
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 7);
  EXPECT_EQ(GlobalConfig::Get().current_component, "First");
  const std::string log = LogText();
  EXPECT_NE(log.find("Download: compare md5 fail, local md5 "), std::string::npos);
  EXPECT_EQ(log.find("download success"), std::string::npos);
  // Bytes the server sent of the second archive: the transfer ended early.
  std::istringstream lines(FileRequests());
  std::string method, path, range, status;
  long long bytes = 0, sent = 0;
  while (lines >> method >> path >> range >> status >> bytes) {
    if (path == "/Second.7z") sent += bytes;
  }
  EXPECT_LT(sent, static_cast<long long>(second.size));
  EXPECT_EQ(rec.WithState("error").size(), 1u);
}

// A fallback GET that is answered 200 with nothing in it wrote no archive:
// a failed download, not an archive whose MD5 then fails.
TEST_F(InstallTest, EmptyFallbackBodyIsAFailedDownload) {
  WriteManifest({AddComponent("A", 1, 0, 5000)});
  StartServer({"--probe-status=503", "--empty-get"});
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 2);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, 31);
  EXPECT_EQ(GlobalConfig::Get().detail_code_1, HttpClient::kNothingReceived);
  const std::string log = LogText();
  EXPECT_NE(log.find("DoDownload: http download fail, http code: " + std::to_string(HttpClient::kNothingReceived) +
                     "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("compare md5 fail"), std::string::npos) << log;
  EXPECT_EQ(rec.WithState("error").size(), 1u);
}

// The room check before the first transfer: archives and their extraction on
// one drive need twice the archive sizes.
TEST_F(InstallTest, TooLittleRoomIsFoundBeforeAnythingIsFetched) {
  CompStruct huge = AddComponent("Huge", 2);
  huge.size = uint64_t{1} << 52;  // 4 PiB, more than any disk here
  WriteManifest({AddComponent("Small", 1), huge});
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  GlobalConfig& config = GlobalConfig::Get();
  EXPECT_EQ(config.error_code, 2);
  EXPECT_EQ(config.detail_code_0, 0);
  EXPECT_EQ(config.detail_code_1, DiskFullCode());
  EXPECT_EQ(platform::WideToUtf8(config.low_space_drive), "C:");
  EXPECT_EQ(config.space_needed, 2 * engine.total_bytes());
  EXPECT_NE(LogText().find("Download: not enough space on drive C:, "), std::string::npos) << LogText();
  EXPECT_EQ(FileRequests(), "");
  ASSERT_EQ(rec.Docs().size(), 1u);
  EXPECT_EQ(rec.Docs()[0], json({{"state", "error"}}));

  // A later run that fits clears the drive again.
  WriteManifest({AddComponent("Small", 1)});
  StartServer();
  config.error_code = 0;
  Recorder again;
  Install next(again);
  next.InstallMain();
  EXPECT_EQ(config.error_code, 0);
  EXPECT_TRUE(config.low_space_drive.empty());
}

// The first archive's check settles as soon as the second transfer ends,
// before that transfer's failure is logged or its fallback starts: a wrong
// first archive never lets the second be fetched in full.
TEST_F(InstallTest, WrongFirstArchiveIsReportedBeforeTheNextFallback) {
  CompStruct first = AddComponent("First", 1);
  first.md5 = "0123456789abcdef0123456789abcdef";
  WriteManifest({first, AddComponent("Second", 2, 0, 1 << 20)});
  StartServer({"--probe-status=503"});  // the downloader's probe fails
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 7);
  EXPECT_EQ(GlobalConfig::Get().current_component, "First");
  const std::string log = LogText();
  // Only the first archive went through the fallback.
  EXPECT_EQ(Count(log, "curl download fail"), 1u) << log;
  EXPECT_EQ(FileRequests().find("GET /Second.7z"), std::string::npos) << FileRequests();
  EXPECT_LT(log.find("compare md5 fail"), log.find("InstallMain: download fail")) << log;
  EXPECT_EQ(rec.Docs().back(), json({{"state", "error"}}));
}

// A failing setup ends the stage at once, removes the product key and sends one "error".
TEST_F(InstallTest, FailingSetupStopsTheStageWithCodeThree) {
  const struct {
    const char* what;
    std::vector<uint32_t> exits;
    uint32_t detail;
  } cases[] = {
      // Linux keeps the low 8 bits of an exit status (67); Windows all 32.
      {"only setup exits 1603", {1603}, testing::ExitCodeAsSeen(1603)},
      {"second of three exits 5", {0, 5, 0}, 5},
  };
  for (const auto& c : cases) {
    std::vector<CompStruct> comps;
    for (size_t i = 0; i < c.exits.size(); ++i) {
      std::string name = "C";
      name += std::to_string(i);
      comps.push_back(AddComponent(name, static_cast<int>(i) + 1, c.exits[i]));
      fs::remove_all(ComponentFolder(comps.back().name));
    }
    WriteManifest(comps);
    StartServer();
    GlobalConfig::Get().error_code = 0;
    log_start_ = ReadFile(Logger::Instance().HostPath()).size();
    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    EXPECT_EQ(GlobalConfig::Get().error_code, 3) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(GlobalConfig::Get().detail_code_0), c.detail) << c.what;
    EXPECT_EQ(RegString(ProductKey(), L"InstallPath"), "<none>") << c.what;
    EXPECT_EQ(rec.WithState("error").size(), 1u) << c.what;
    EXPECT_TRUE(rec.WithState("complete").empty()) << c.what;
    const std::string log = LogText();
    EXPECT_NE(log.find("InstallComps: execute setup fail\n"), std::string::npos) << c.what;
    EXPECT_NE(log.find("InstallMain: install comps fail\n"), std::string::npos) << c.what;
    if (comps.size() == 3) {
      EXPECT_TRUE(fs::exists(ComponentFolder("C1") / "setup-args.txt"));
      EXPECT_FALSE(fs::exists(ComponentFolder("C2"))) << "third archive was extracted";
      EXPECT_EQ(rec.WithState("install").size(), 2u);
    }
  }
}

// An archive whose Setup.exe is a folder (with a file inside) or an empty
// file holds no program: the stage fails with code 3 and the system's code
// of the failed start, and nothing is reported as installed.
TEST_F(InstallTest, SetupThatIsNoProgramFailsWithCodeThree) {
  const struct {
    const char* name;
    std::vector<testing::ArchiveEntry> entries;
  } cases[] = {
      {"Folder", {{"Setup.exe/inside.txt", "not a program"}}},
      {"Empty", {{"Setup.exe", ""}}},
  };
  for (const auto& c : cases) {
    WriteManifest({AddArchive(c.name, 1, c.entries)});
    StartServer();
    GlobalConfig::Get().error_code = 0;
    GlobalConfig::Get().detail_code_0 = 0;
    log_start_ = ReadFile(Logger::Instance().HostPath()).size();
    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    EXPECT_EQ(GlobalConfig::Get().error_code, 3) << c.name;
    EXPECT_NE(GlobalConfig::Get().detail_code_0, 0) << c.name;
    const std::string log = LogText();
    EXPECT_NE(log.find("InstallComps: setup program of " + std::string(c.name) + " cannot be started: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("InstallComps: execute setup fail\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("execute setup success"), std::string::npos) << log;
    EXPECT_EQ(RegString(ProductKey(), L"InstallPath"), "<none>") << c.name;
    EXPECT_TRUE(rec.WithState("complete").empty()) << c.name;
    EXPECT_EQ(rec.WithState("error").size(), 1u) << c.name;
  }
}

TEST_F(InstallTest, ArchiveThatCannotBeExtractedIsCodeFive) {
  // Damaged: valid MD5 in the manifest, broken 7z inside.
  CompStruct damaged = AddComponent("Damaged", 1, 0, 4000);
  std::string bytes = ReadFile(served_ / "Damaged.7z");
  for (size_t i = 40; i < bytes.size(); i += 5) bytes[i] = static_cast<char>(~bytes[i]);
  WriteFile(served_ / "Damaged.7z", bytes);
  damaged.md5 = GetFileMd5(served_ / "Damaged.7z");
  damaged.size = bytes.size();

  // Unsafe: an entry that climbs out of the component folder.
  const CompStruct unsafe = AddArchive("Unsafe", 1, {{"../escaped.txt", "e"}, {"x.txt", "x"}});

  for (const CompStruct& comp : {damaged, unsafe}) {
    WriteManifest({comp});
    StartServer();
    GlobalConfig::Get().error_code = 0;
    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    EXPECT_EQ(GlobalConfig::Get().error_code, 5) << comp.name;
    EXPECT_NE(GlobalConfig::Get().detail_code_0, 0) << comp.name;
    if (comp.name == "Unsafe") {
      EXPECT_EQ(GlobalConfig::Get().detail_code_0, kRefusedEntry);
    }
    EXPECT_EQ(GlobalConfig::Get().current_component, comp.name);
    EXPECT_EQ(RegString(ProductKey(), L"InstallPath"), "<none>");
    EXPECT_EQ(rec.WithState("error").size(), 1u);
  }
  EXPECT_FALSE(fs::exists(ComponentFolder("escaped.txt")));
  EXPECT_FALSE(fs::exists(Host(GlobalConfig::Get().data_path + L"\\escaped.txt")));
  EXPECT_NE(LogText().find("InstallComps: extract file fail\n"), std::string::npos);
}

// The completion mark is written last even when the service names no
// version: an empty one would leave the product uninstalled for ever.
TEST_F(InstallTest, AnswerWithoutAVersionStillMarksTheInstallFinished) {
  const CompStruct c = AddComponent("A", 1);
  WriteFile(prefix_ / "manifest.json",
            json{{"code", 0},
                 {"data",
                  {{"version", ""},
                   {"components",
                    {{{"type", c.type}, {"name", c.name}, {"url", c.url}, {"size", c.size}, {"md5", c.md5},
                      {"version", c.version}}}}}}}
                .dump());
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  ASSERT_EQ(rec.Docs().back(), json({{"state", "complete"}})) << GlobalConfig::Get().error_code;
  EXPECT_EQ(RegString(ProductKey(), L"Version"), "1.0.0.0");
  EXPECT_TRUE(IsInstallFinished());
}

// A component whose name cannot be a file name is a bad answer from the
// update service (6), found before anything is fetched, not a network fault.
TEST_F(InstallTest, OverlongComponentNameIsABadManifest) {
  CompStruct comp = AddComponent("Long", 1);
  comp.name = std::string(300, 'n');
  WriteManifest({comp});
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 6);
  EXPECT_EQ(rec.WithState("error").size(), 1u);
  EXPECT_TRUE(rec.WithState("download").empty());
  EXPECT_NE(LogText().find("manifest answer refused: component name is not a plain file name"), std::string::npos)
      << LogText();
  EXPECT_EQ(FileRequests().find("GET"), std::string::npos) << FileRequests();
}

// The window drops its reference while the worker runs; the worker's own
// reference keeps the engine valid to the end (the sanitizer build sees any
// use after free) and releases it afterwards.
TEST_F(InstallTest, WorkerThreadKeepsTheEngineAliveUntilItEnds) {
  StartServer({"--update-fail=code1"});
  Recorder rec;
  auto engine = std::make_shared<Install>(rec);
  const std::weak_ptr<Install> watch = engine;
  ASSERT_TRUE(StartInstallThread(std::move(engine)));
  rec.WaitForFirst("error");
  for (int i = 0; i < 10000 && !watch.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(rec.Docs().size(), 1u);
  EXPECT_EQ(GlobalConfig::Get().error_code, 6);
}

TEST_F(InstallTest, QuittingDuringTheDownloadSendsNothingFurther) {
  WriteManifest({AddComponent("Big", 2, 0, 4 << 20), AddComponent("Next", 1)});
  StartServer({"--throttle=262144"});
  Recorder rec;
  Install engine(rec);
  // An engine that never ran keeps no one waiting.
  EXPECT_TRUE(engine.WaitForNetworkStages(std::chrono::milliseconds(0)));
  std::thread worker([&] { engine.InstallMain(); });
  rec.WaitForFirst("download");
  EXPECT_FALSE(engine.WaitForNetworkStages(std::chrono::milliseconds(0)));
  // What the window does when the user quits.
  GlobalConfig::Get().cancel_requested = true;
  engine.StopDownload();
  // What the window's end waits for before the HTTP library is cleaned up:
  // the stopped transfer has returned (the bound only catches a hang).
  EXPECT_TRUE(engine.WaitForNetworkStages(std::chrono::seconds(60)));
  worker.join();

  EXPECT_TRUE(rec.WithState("error").empty());
  EXPECT_TRUE(rec.WithState("complete").empty());
  EXPECT_TRUE(rec.WithState("install").empty());
  const std::string log = LogText();
  EXPECT_NE(log.find("InstallMain: download fail\n"), std::string::npos);
  // The quit is logged as a quit, not as a checksum fault; the code stays 7.
  EXPECT_NE(log.find("DoDownload: download of Big stopped, the user quit\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("compare md5 fail"), std::string::npos) << log;
  EXPECT_EQ(GlobalConfig::Get().error_code, 7);
  EXPECT_EQ(FileRequests().find("/Next.7z"), std::string::npos);
}

}  // namespace
}  // namespace velmora::engine
