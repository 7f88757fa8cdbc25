/*
 * Builds the feedback link from the device id, the install state and facts about the machine, then
 * hands it to RunProcess to open. Compound values use a bar between their fields, and the adapter
 * names inside one field are joined with semicolons.
 */
#include "ui/feedback.h"

#include <fmt/format.h>

#include "platform/settings.h"
#include "platform/text.h"
#include "report/device_guid.h"
#include "config/global_config.h"
#include "config/product_paths.h"
#include "sysinfo/display_adapters.h"
#include "sysinfo/run_process.h"
#include "sysinfo/system_info.h"

namespace velmora::ui {
namespace {

// The feedback form's number for this product.
constexpr const char* kFeedbackProductNumber = "440012";

// Keeps a bar-separated field from being blank, so an absent value still reads as a word.
std::string OrNull(const std::string& s) { return s.empty() ? "null" : s; }

std::string Join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  // The separator goes before every part but the first: A and B give "A;B", and an empty list
  // gives an empty string.
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

}  // namespace

std::string InstallStateText() {
  GlobalConfig& cfg = GlobalConfig::Get();
  // The four values are loaded one after another, so a change made meanwhile by another thread can
  // show in some of them only.
  return fmt::format("state-{}-code-{}-d1-{}-d2-{}", cfg.card_state.load(), cfg.error_code.load(),
                     cfg.detail_code_0.load(), cfg.detail_code_1.load());
}

std::string BuildFeedbackUrl(const std::string& device_id, const std::string& product, const std::string& state,
                             const std::string& extra) {
  // An id shorter than four characters is used whole; without the check the unsigned subtraction
  // would wrap and substr would throw.
  std::string tail = device_id.size() >= 4 ? device_id.substr(device_id.size() - 4) : device_id;
  std::string nickname = "隐士" + tail;
  std::string avatar = fmt::format("\"{}\"", platform::Setting("VELMORA_AVATAR_URL"));
  // Shifting by 30 rounds down to whole GiB, so a machine whose managed memory is slightly under
  // 16 GiB reads 15.
  std::string client_info =
      fmt::format("{}|{}|{}", sysinfo::QueryProcessor().brand, Join(sysinfo::DisplayAdapterNames(), ";"),
                  sysinfo::TotalPhysicalMemoryBytes() >> 30);
  ProductPaths& paths = ProductPaths::Get();
  std::string client_version =
      fmt::format("{}|{}", platform::WideToUtf8(paths.ProductVersion()),
                  platform::WideToUtf8(paths.ComponentVersion(kStoreComponent)));
  // If the version cannot be looked up, its text is empty and the value ends at the bar.
  std::string os_version = "windows|" + platform::WideToUtf8(sysinfo::GetOsVersionText());
  std::string custom_info = fmt::format("{}|{}|{}", OrNull(product), OrNull(state), OrNull(extra));
  return fmt::format("{}/product/{}?nickname={}&avatar={}&openid={}&clientInfo={}&clientVersion={}&osVersion={}"
                     "&customInfo={}",
                     platform::Setting("VELMORA_FEEDBACK_URL"), kFeedbackProductNumber, nickname, avatar, device_id,
                     client_info, client_version, os_version, custom_info);
}

void OpenFeedbackPage() {
  std::string url = BuildFeedbackUrl(report::GetDeviceGuid(), "velmora-install", InstallStateText(), "");
  sysinfo::RunProcess(platform::Utf8ToWide(url), L"", false, L"");
}

}  // namespace velmora::ui
