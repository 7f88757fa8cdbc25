#pragma once
// The install pipeline's test fixture: velmora-devserver as update service
// and file server, a temporary prefix and registry, component archives made
// by each test, and a recorder of the notifications.

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/global_config.h"
#include "config/logger.h"
#include "config/product_paths.h"
#include "engine/install.h"
#include "engine/test_tools.h"
#include "platform/known_folders.h"
#include "platform/work_folder.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "ravud/hash/file_md5.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "testdata/component_archive.h"

namespace velmora::engine::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::Hive;
using velmora::testing::ReadFile;
using velmora::testing::TempPrefix;
using velmora::testing::WriteFile;

// Collects the notifications; `hook` runs on the notifying thread first.
class Recorder : public IInstallNotify {
 public:
  void OnInstallNotify(const json& doc) override {
    if (hook) hook(doc);
    std::lock_guard lock(mutex_);
    docs_.push_back(doc);
    cv_.notify_all();
  }
  std::vector<json> Docs() {
    std::lock_guard lock(mutex_);
    return docs_;
  }
  std::vector<json> WithState(const std::string& state) {
    std::vector<json> found;
    for (const json& d : Docs()) {
      if (d["state"] == state) found.push_back(d);
    }
    return found;
  }
  void WaitForFirst(const std::string& state) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] {
      for (const json& d : docs_) {
        if (d["state"] == state) return true;
      }
      return false;
    });
  }
  std::function<void(const json&)> hook;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<json> docs_;
};

inline size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

inline std::wstring ProductKey() { return ProductPaths::Get().ProductKey(); }

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GlobalConfig& c = GlobalConfig::Get();
    c.channel_id = 10000;
    c.product_version.clear();
    c.create_desktop_link = true;
    c.create_start_menu_link = true;
    c.auto_start = true;
    c.work_dir = platform::TempFolder() + L"\\Velmora";
    c.install_path = L"C:\\Program Files\\Halvorn\\Velmora";
    // Inside the test's own temporary folder: on Windows the machine's
    // folders are shared by every test program running at the same time.
    c.data_path = platform::TempFolder() + L"\\VelmoraData";
    c.cancel_requested = false;
    c.error_code = 0;
    c.detail_code_0 = 0;
    c.detail_code_1 = 0;
    c.current_component.clear();
    // Made as the installer makes it, so that what a test puts there stays
    // (an elevated run empties a working folder that is not its own).
    const platform::OwnFolderResult work = platform::PrepareWorkFolder(c.work_dir);
    EXPECT_TRUE(work.ok) << work.what;
    fs::create_directories(served_);
    std::error_code ec;
    log_start_ = fs::file_size(Logger::Instance().HostPath(), ec);
  }
  void TearDown() override {
    server_.reset();
    velmora::testing::UnsetEnv("VELMORA_UPDATE_HOST");
    velmora::testing::UnsetEnv("VELMORA_UPDATE_TEST_HOST");
  }

  static fs::path Host(std::wstring_view windows) { return *platform::ToHostPath(windows); }
  fs::path WorkDir() const { return Host(GlobalConfig::Get().work_dir); }
  fs::path ComponentFolder(const std::string& name) const {
    return Host(GlobalConfig::Get().data_path + L"\\Component\\" + platform::Utf8ToWide(name));
  }

  // An archive with a Setup.exe that records its arguments and working
  // folder and exits with `exit_code`, plus `payload_bytes` of random data.
  CompStruct AddComponent(const std::string& name, int type, uint32_t exit_code = 0,
                          size_t payload_bytes = 16) {
    std::vector<testing::ArchiveEntry> entries = testing::RecordingSetup(exit_code);
    std::string payload(payload_bytes, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(std::rand());
    entries.emplace_back("data/payload.bin", std::move(payload));
    return AddArchive(name, type, entries);
  }

  // An archive of the given entries, served as the component `name`.
  CompStruct AddArchive(const std::string& name, int type, const std::vector<testing::ArchiveEntry>& entries) {
    testing::PackArchive(served_ / (name + ".7z"), entries);
    return Served(name, type);
  }

  // The manifest entry of the archive served as `name`.
  CompStruct Served(const std::string& name, int type) const {
    const fs::path archive = served_ / (name + ".7z");
    CompStruct comp;
    comp.name = name;
    comp.type = type;
    comp.size = fs::file_size(archive);
    comp.md5 = platform::ToLowerAscii(GetFileMd5(archive));
    comp.url = "{base}/" + name + ".7z";
    comp.version = "1.0." + std::to_string(type);
    return comp;
  }

  void WriteManifest(const std::vector<CompStruct>& comps) {
    json list = json::array();
    for (const CompStruct& c : comps) {
      list.push_back({{"type", c.type}, {"name", c.name}, {"url", c.url}, {"size", c.size},
                      {"md5", c.md5}, {"version", c.version}});
    }
    WriteFile(prefix_ / "manifest.json",
              json{{"code", 0}, {"data", {{"version", "1.2.3.0"}, {"components", list}}}}.dump());
  }

  // The devserver answering the manifest (or `flags` such as a failure mode)
  // for both the production (/prod) and the test (/test) endpoint.
  void StartServer(std::vector<std::string> flags = {}) {
    server_.reset();
    if (std::none_of(flags.begin(), flags.end(),
                     [](const std::string& f) { return f.rfind("--update-fail=", 0) == 0; })) {
      flags.push_back("--manifest=" + (prefix_ / "manifest.json").string());
    }
    flags.push_back("--root=" + served_.string());
    flags.push_back("--update-log=" + (prefix_ / "update.log").string());
    server_ = std::make_unique<testing::DevServer>(flags, prefix_ / "files.log");
    velmora::testing::SetEnv("VELMORA_UPDATE_HOST", server_->base() + "/prod");
    velmora::testing::SetEnv("VELMORA_UPDATE_TEST_HOST", server_->base() + "/test");
  }

  // The folder a component's setup program reported as its working folder.
  fs::path SetupWorkingFolder(const std::string& name) const {
    return fs::u8path(ReadFile(ComponentFolder(name) / "cwd.txt"));
  }

  // What the installer logged since the test began.
  std::string LogText() const {
    const std::string all = ReadFile(Logger::Instance().HostPath());
    return all.size() > log_start_ ? all.substr(log_start_) : "";
  }
  std::string FileRequests() const { return ReadFile(prefix_ / "files.log"); }

  static std::string RegString(const std::wstring& key, const wchar_t* name) {
    return platform::WideToUtf8(platform::RegReadString(Hive::LocalMachine, key, name, L"<none>"));
  }

  TempPrefix prefix_;
  // The registry of the test's own (on Linux a prefix inside the one above).
  velmora::testing::TempRegistry registry_;
  fs::path served_ = prefix_ / "served";
  std::unique_ptr<testing::DevServer> server_;
  uintmax_t log_start_ = 0;
};

}  // namespace velmora::engine::testing
