/*
 * Gathers what the reporting SDK needs and hands it over in three parts: a configuration, a map of
 * fixed values, and a map of functions. Values in the first map are read once at set-up, while the
 * functions read the registry or product paths again whenever they are called, so versions that
 * change during an install show up in later events.
 */
#include "startup/report_setup.h"

#include <thread>

#include <fmt/format.h>

#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "report/device_guid.h"
#include "report/kelvo_client.h"
#include "report/transport_mgr.h"
#include "config/preinstall_checks.h"
#include "config/product_paths.h"
#include "sysinfo/system_info.h"

namespace velmora {
namespace {

using platform::Hive;
using platform::WideToUtf8;

std::string CpuVendorName(int vendor) {
  switch (vendor) {
    case 1: return "Intel";
    case 2: return "AMD";
    case 3: return "Other";
    default: return "Unknown";
  }
}

std::string PhysicalMemoryGiB() {
  // KiB shifted right by 20 is GiB: 16777216 KiB gives "16". Zero means the installed size is
  // unknown and leads to the fallback below.
  if (const uint64_t kib = sysinfo::InstalledMemoryKiB()) return std::to_string(kib >> 20);
  const uint64_t bytes = sysinfo::TotalPhysicalMemoryBytes();
  constexpr uint64_t kGiB = 1ull << 30;
  // Rounds up, because the memory the system reports is usually a little below what is fitted:
  // 16500000000 bytes are about 15.4 GiB and give "16".
  return std::to_string((bytes + kGiB - 1) / kGiB);
}

std::string RegistryText(const std::wstring& key, const wchar_t* name, const wchar_t* def) {
  return WideToUtf8(platform::RegReadString(Hive::LocalMachine, key, name, def));
}

}  // namespace

report::KelvoConfig MakeKelvoConfig() {
  const ProductPaths& paths = ProductPaths::Get();
  report::KelvoConfig config;
  config.app_key = platform::Setting("VELMORA_APP_KEY");
  config.uploader_type = 1;
  config.use_storage = true;
  config.stop_wait_ms = 1000;
  // Needs exactly 1; an absent value reads as 0 and leaves debug off.
  config.debug = platform::RegReadQword(Hive::LocalMachine, paths.ProductKey(),
                                        L"DEV_enable_kelvo_debug", 0) == 1;
  // Without a host path, data_dir keeps the default from KelvoConfig.
  if (auto host = platform::ToHostPath(paths.ReportingFolder())) config.data_dir = host->string();
  return config;
}

// Each call makes a new session_id, so call it once per run if all events are to share one
// session. Without a screen, dpi and resolution become "0.00" and "0x0" rather than being left
// out.
report::ParamMap CommonReportParams() {
  const sysinfo::ScreenInfo screen = sysinfo::QueryScreen();
  const sysinfo::ProcessorInfo cpu = sysinfo::QueryProcessor();
  return {
      {"architecture", WideToUtf8(sysinfo::GetArchitectureName())},
      {"biz_id", "Velmora"},
      {"cpu_core_number", std::to_string(std::thread::hardware_concurrency())},
      {"dpi", screen.available ? fmt::format("{:.2f}", screen.dpi_ratio) : "0.00"},
      {"graphics_type", ""},
      {"graphics_vendor", ""},
      {"guid", report::GetDeviceGuid()},
      {"locale", WideToUtf8(sysinfo::GetLocaleText())},
      {"system_type", "windows"},
      {"system_version", WideToUtf8(sysinfo::GetOsVersionText())},
      {"physical_memory", PhysicalMemoryGiB()},
      {"resolution", screen.available
                         ? std::to_string(screen.width) + "x" + std::to_string(screen.height)
                         : "0x0"},
      {"session_id", sysinfo::NewGuidText()},
      {"install_source",
       RegistryText(ProductPaths::Get().ProductKey(), L"InstallSource", L"DEFAULT_VALUE")},
      {"client_type", std::to_string(ClientType())},
      {"cpu_vendor", CpuVendorName(cpu.vendor)},
      {"cpu_model", cpu.brand},
  };
}

report::DynamicParamMap DynamicReportParams() {
  // The index is captured by value because the returned function outlives this call.
  auto version = [](int index) {
    return [index] { return WideToUtf8(ProductPaths::Get().ComponentVersion(index)); };
  };
  // Keeps only the pointer, so the text passed in must be a literal or live as long as the map.
  auto fixed = [](const char* text) { return [text] { return std::string(text); }; };
  return {
      {"main_version", [] { return WideToUtf8(ProductPaths::Get().ProductVersion()); }},
      {"vlbox_version", version(kVmBox)},
      {"velmora_version", version(kStoreComponent)},
      {"image_version", version(kAndroidImage)},
      {"media_channel",
       [] {
         return std::to_string(platform::RegReadQword(
             Hive::LocalMachine, ProductPaths::Get().ProductKey(), L"ChannelId", 2000));
       }},
      {"imei", fixed("")},
      {"login_openid", fixed("")},
      {"login_type", fixed("")},
      {"region", fixed("CN")},
  };
}

void ConfigureReportingSdk() {
  report::KelvoClient::InitSDK(MakeKelvoConfig());
  report::KelvoClient::set_common_params(CommonReportParams());
  report::KelvoClient::set_dynamic_params(DynamicReportParams());
}

void StopReportingSdk() { report::TransportMgr::Instance().Stop(); }

}  // namespace velmora
