/*
 * Sends the headless installer's events through KelvoClient. Each function fills its own
 * parameters first and then adds the common ones from GlobalConfig, so the configuration must hold
 * its final values before the call.
 */
#include "startup/install_events.h"

#include "report/kelvo_client.h"
#include "startup/core/global_config.h"

namespace velmora {
namespace {

// The parameters every installer event ends with; they overwrite keys of the
// same name.
void AddCommonParams(report::ParamMap& params) {
  const GlobalConfig& config = GlobalConfig::Get();
  params["appid"] = config.app_id;
  params["apptype"] = std::to_string(config.app_type);
  params["channel_id"] = std::to_string(config.channel_id);
  params["build_id"] = std::to_string(config.build_id);
  params["installer_version"] = config.installer_version;
}

}  // namespace

// Shares the event name "dt_error" with real errors; the "state" key tells them apart.
void ReportHeadlessState(const std::string& state) {
  report::ParamMap params{{"state", state}};
  AddCommonParams(params);
  report::KelvoClient::Report("dt_error", params);
}

// The component and the codes are read at the time of the call, so they must be set before it.
void ReportInstallError() {
  const GlobalConfig& config = GlobalConfig::Get();
  report::ParamMap params{
      {"page_id", "popup_install"},
      {"card_id", "installing_card"},
      {"current_component", config.current_component},
      {"error_code", std::to_string(config.error_code.load())},
      {"detail_code_0", std::to_string(config.detail_code_0.load())},
      {"detail_code_1", std::to_string(config.detail_code_1.load())},
  };
  AddCommonParams(params);
  report::KelvoClient::Report("dt_error", params);
}

}  // namespace velmora
