#include "engine/install.h"

#include <string>

#include <nlohmann/json.hpp>

#include "engine/http/http_client.h"
#include "engine/manifest.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "config/global_config.h"
#include "config/logger.h"
#include "config/preinstall_checks.h"
#include "config/product_paths.h"
#include "config/registry_stages.h"
#include "sysinfo/system_info.h"

namespace velmora::engine {
namespace {

using platform::Hive;

constexpr const char* kZeroGuid = "00000000-0000-0000-0000-000000000000";

// The production endpoint, or the test one when "api_debug_mode" is the
// REG_QWORD 1 and a test host is configured.
std::string ManifestUrl() {
  const uint64_t debug_mode = platform::RegReadQword(
      Hive::LocalMachine, ProductPaths::Get().ProductKey(), L"api_debug_mode", 0);
  std::string host;
  if (debug_mode == 1) host = platform::Setting("VELMORA_UPDATE_TEST_HOST");
  if (host.empty()) host = platform::Setting("VELMORA_UPDATE_HOST");
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + kManifestPath;
}

// A failed install leaves no product key behind: its values would tell
// the installed programs and the next run about folders that hold nothing
// whole. When it cannot go, the log says so.
void DeleteProductKey() {
  const std::wstring key = ProductPaths::Get().ProductKey();
  if (platform::RegDeleteTree(Hive::LocalMachine, key)) {
    Log("product key removed");
  } else {
    Log("product key {} cannot be removed", platform::WideToUtf8(key));
  }
}

}  // namespace

double OverallDownloadPercentage(double p, uint64_t size, uint64_t finished, uint64_t total) {
  if (total == 0) return 0.0;
  return ((p / 100.0 * static_cast<double>(size)) + static_cast<double>(finished)) /
         static_cast<double>(total) * 100.0;
}

Install::Install(IInstallNotify& notify) : notify_(notify) {}

Install::~Install() = default;

void Install::InstallMain() {
  GlobalConfig& config = GlobalConfig::Get();
  config.low_space_drive.clear();
  config.space_needed = 0;
  BeginNetworkStages();
  // Whatever way the network stages end, the engine has left them then.
  struct NetworkStagesEnd {
    Install& engine;
    ~NetworkStagesEnd() { engine.EndNetworkStages(); }
  } network_end{*this};
  // Archives left unextracted by a failure are let go with the run: held,
  // they could not be deleted on Windows.
  struct ReleaseHeldArchives {
    Install& engine;
    ~ReleaseHeldArchives() { engine.held_.clear(); }
  } release_held{*this};
  if (!RequestCompInfo()) {
    Log("request compinfo fail");
    return NotifyError();
  }
  Log("request compinfo success");
  if (!Download()) {
    Log("download fail");
    return NotifyError();
  }
  Log("download success");
  EndNetworkStages();
  // From here on a failure takes the whole product key away again.
  Stage("registry1");
  if (!UnmarkInstalled() || !SetRegistry1()) {
    Log("set registery1 fail");
    DeleteProductKey();
    config.error_code = 4;
    return NotifyError();
  }
  Log("set registery1 success");
  if (!InstallComps()) {
    Log("install comps fail");
    DeleteProductKey();
    return NotifyError();
  }
  Log("install comps success");
  Stage("registry2");
  if (!SetRegistry2()) {
    Log("set registery2 fail");
    DeleteProductKey();
    config.error_code = 4;
    return NotifyError();
  }
  Log("set registery2 success");
  Stage("post install");
  PostInstall();
  Stage("auto start");
  WriteAutoStartSwitches(config.auto_start);
  // Only now is the product whole: until the mark is there, the next run
  // counts it as not installed and installs it again.
  Stage("mark installed");
  if (!MarkInstalled()) {
    DeleteProductKey();
    config.error_code = 4;
    return NotifyError();
  }
  if (!config.cancel_requested) notify_.OnInstallNotify(nlohmann::json{{"state", "complete"}});
}

// The product's "Version" value is the completion mark: written after every
// other trace of the install, taken away before any of them is replaced.
// Programs and reports that read the version find it as before, once the
// install is whole; installs finished by earlier installers carry it too.
bool Install::UnmarkInstalled() {
  const std::wstring key = ProductPaths::Get().ProductKey();
  platform::RegDeleteValue(Hive::LocalMachine, key, kInstalledMark);
  if (platform::RegReadString(Hive::LocalMachine, key, kInstalledMark, L"").empty()) return true;
  Log("the product's version cannot be removed before the install");
  return false;
}

bool Install::MarkInstalled() {
  // An answer without a version still ends in a mark: the one readers take
  // for a missing value.
  const std::string& version = GlobalConfig::Get().product_version;
  const bool ok = platform::RegWriteString(Hive::LocalMachine, ProductPaths::Get().ProductKey(), kInstalledMark,
                                           version.empty() ? L"1.0.0.0" : platform::Utf8ToWide(version));
  if (!ok) Log("the product's version cannot be written");
  return ok;
}

// An engine whose pipeline never began has no transfer to wait for. (A
// worker started a moment before its window closes counts as not begun
// until it runs; a window closes that early only on the way out of a quit
// the user confirmed, long after its worker began.)
void Install::BeginNetworkStages() {
  std::lock_guard lock(network_mutex_);
  network_started_ = true;
}

void Install::EndNetworkStages() {
  {
    std::lock_guard lock(network_mutex_);
    network_over_ = true;
  }
  network_over_cv_.notify_all();
}

bool Install::WaitForNetworkStages(std::chrono::milliseconds bound) {
  std::unique_lock lock(network_mutex_);
  return network_over_cv_.wait_for(lock, bound, [this] { return network_over_ || !network_started_; });
}

bool Install::RequestCompInfo() {
  GlobalConfig& config = GlobalConfig::Get();
  std::string guid = sysinfo::NewGuidText();
  if (guid.size() != 36) guid = kZeroGuid;
  const std::string body = BuildManifestRequestBody(ClientType(), guid, config.channel_id);

  HttpClient client;
  const HttpResult result =
      client.Post(ManifestUrl(), body,
                  {{"Content-Length", std::to_string(body.size())},
                   {"Content-Type", ""},
                   {"Ual-Access-Businessid", "pc_orv"}});
  if (!result.ok || result.error != 0 || result.body.empty()) {
    config.error_code = 1;
    config.detail_code_0 = result.status;
    config.detail_code_1 = static_cast<int32_t>(result.error);
    return false;
  }

  ManifestAnswer answer;
  std::string why;
  if (!ParseManifestAnswer(result.body, answer, why)) {
    Log("manifest answer refused: {}", why);
    config.error_code = 6;
    return false;
  }
  config.product_version = answer.version;
  components_ = std::move(answer.components);
  total_bytes_ = answer.total_bytes;
  return true;
}

bool Install::SetRegistry1() {
  const GlobalConfig& config = GlobalConfig::Get();
  const std::wstring key = ProductPaths::Get().ProductKey();
  const bool path_ok =
      platform::RegWriteString(Hive::LocalMachine, key, L"InstallPath", config.install_path);
  const bool data_ok =
      platform::RegWriteString(Hive::LocalMachine, key, L"VelmoraData", config.data_path);
  return path_ok && data_ok;
}

// The version is written last of all, by MarkInstalled.
bool Install::SetRegistry2() {
  const GlobalConfig& config = GlobalConfig::Get();
  const std::wstring key = ProductPaths::Get().ProductKey();
  return platform::RegWriteQword(Hive::LocalMachine, key, L"ChannelId", config.channel_id);
}

bool Install::PostInstall() {
  const bool entry_ok = WriteProductUninstallEntry(GlobalConfig::Get().product_version);
  const bool scheme_ok = RegisterProductUrlProtocol();
  return entry_ok && scheme_ok;
}

bool Install::NotifyDownloadProgress(double percentage, uint64_t size, int type) {
  if (GlobalConfig::Get().cancel_requested) return false;
  const double overall =
      OverallDownloadPercentage(percentage, size, finished_bytes_, total_bytes_);
  notify_.OnInstallNotify(
      nlohmann::json{{"state", "download"}, {"progress", overall}, {"component", type}});
  return true;
}

void Install::NotifyInstallProgress(size_t position, int type) {
  if (GlobalConfig::Get().cancel_requested) return;
  notify_.OnInstallNotify(nlohmann::json{{"state", "install"},
                                         {"progress", static_cast<uint64_t>(position)},
                                         {"total", static_cast<uint64_t>(components_.size())},
                                         {"component", type}});
}

void Install::NotifyError() {
  if (GlobalConfig::Get().cancel_requested) return;
  notify_.OnInstallNotify(nlohmann::json{{"state", "error"}});
}

}  // namespace velmora::engine
