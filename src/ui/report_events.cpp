/*
 * Turns what happens on the installer's cards into flat string maps and passes each to the
 * reporting client through one helper. The public calls build on each other: the variants with a
 * source card, an error or a duration add their keys and then go through ReportImpression or
 * ReportClick, which stamp the page, card and element. The card functions at the end send one
 * impression per listed element. Settings and error codes are read from the shared GlobalConfig
 * during the call, so a caller must update it before reporting.
 */
#include "ui/report_events.h"

#include "report/kelvo_client.h"
#include "config/global_config.h"

namespace velmora::ui {
namespace {

// Sent with impressions, clicks and ReportError; ReportHeadlessState sends no page.
constexpr const char kPageId[] = "popup_install";

void Send(const std::string& event_code, const ParamMap& params) {
  report::KelvoClient::Report(event_code, params);
}

const char* SetupText(bool enabled) { return enabled ? "enable" : "disable"; }

// Assigns through operator[], so a page, card or element key the caller already set is replaced,
// while other keys stay. Ends with the common parameters, so the map is then ready for Send.
void AddElement(ParamMap& params, const std::string& card_id, const std::string& element_id) {
  params["page_id"] = kPageId;
  params["card_id"] = card_id;
  params["element_id"] = element_id;
  AddCommonParams(params);
}

}  // namespace

// Numbers become decimal text, app_type 2 giving "2". Existing values under these keys are
// overwritten, so a caller cannot replace them through its own map.
void AddCommonParams(ParamMap& params) {
  const GlobalConfig& config = GlobalConfig::Get();
  params["appid"] = config.app_id;
  params["apptype"] = std::to_string(config.app_type);
  params["channel_id"] = std::to_string(config.channel_id);
  params["build_id"] = std::to_string(config.build_id);
  params["installer_version"] = config.installer_version;
}

void ReportImpression(bool begun, const std::string& card_id, const std::string& element_id,
                      ParamMap params) {
  AddElement(params, card_id, element_id);
  Send(begun ? "dt_imp" : "dt_imp_end", params);
}

// The two extra keys go in first and survive, because the later steps write only the page, card,
// element and common keys.
void ReportImpressionWithError(bool begun, const std::string& card_id,
                               const std::string& element_id, const std::string& source_card_id,
                               int32_t error_code, ParamMap params) {
  params["source_card_id"] = source_card_id;
  params["error_code"] = std::to_string(error_code);
  ReportImpression(begun, card_id, element_id, std::move(params));
}

void ReportClick(const std::string& card_id, const std::string& element_id, ParamMap params) {
  AddElement(params, card_id, element_id);
  Send("dt_clck", params);
}

void ReportClickWithSource(const std::string& card_id, const std::string& element_id,
                           const std::string& source_card_id, ParamMap params) {
  params["source_card_id"] = source_card_id;
  ReportClick(card_id, element_id, std::move(params));
}

// The duration goes out as whole seconds in text, 42 as "42".
void ReportClickWithDuration(const std::string& card_id, const std::string& element_id,
                             const std::string& source_card_id, int32_t error_code,
                             int64_t duration_seconds, ParamMap params) {
  params["error_code"] = std::to_string(error_code);
  params["duration_time"] = std::to_string(duration_seconds);
  params["source_card_id"] = source_card_id;
  ReportClick(card_id, element_id, std::move(params));
}

// The component and the codes come from GlobalConfig rather than from arguments; entries the
// caller made under the same keys are replaced.
void ReportError(ParamMap params) {
  const GlobalConfig& config = GlobalConfig::Get();
  params["page_id"] = kPageId;
  params["card_id"] = "installing_card";
  params["current_component"] = config.current_component;
  params["error_code"] = std::to_string(config.error_code.load());
  params["detail_code_0"] = std::to_string(config.detail_code_0.load());
  params["detail_code_1"] = std::to_string(config.detail_code_1.load());
  AddCommonParams(params);
  Send("dt_error", params);
}

void ReportHeadlessState(const std::string& state) {
  ParamMap params{{"state", state}};
  AddCommonParams(params);
  Send("dt_error", params);
}

void ReportStartCardImpressions(bool begun) {
  const GlobalConfig& config = GlobalConfig::Get();
  const std::string card = "install_start_card";
  ReportImpression(begun, card, "install_btn");
  ReportImpression(begun, card, "authorize_option", {{"setup", SetupText(config.agreed_to_terms)}});
  ReportImpression(begun, card, "terms_label");
  ReportImpression(begun, card, "expand_btn");
}

void ReportCustomCardImpressions(bool begun) {
  const GlobalConfig& config = GlobalConfig::Get();
  const std::string card = "custom_install_card";
  ReportImpression(begun, card, "start_menu_option",
                   {{"setup", SetupText(config.create_start_menu_link)}});
  ReportImpression(begun, card, "desktop_link_option",
                   {{"setup", SetupText(config.create_desktop_link)}});
  ReportImpression(begun, card, "auto_start_option", {{"setup", SetupText(config.auto_start)}});
}

void ReportInstallingCardImpressions(bool begun) {
  ReportImpression(begun, "installing_card", "close_btn");
  ReportImpression(begun, "installing_card", "mini_btn");
}

void ReportCompleteCardImpressions(bool begun) {
  ReportImpression(begun, "install_complete_card", "close_btn");
  ReportImpression(begun, "install_complete_card", "mini_btn");
  ReportImpression(begun, "install_complete_card", "complete_btn");
}

void ReportQuitCardImpressions(bool begun, const std::string& source_card_id) {
  // Read once ahead of the loop, so the three events carry the same code even if it changes
  // meanwhile.
  const int32_t error_code = GlobalConfig::Get().error_code.load();
  for (const char* element : {"close_btn", "confirm_btn", "cancel_btn"})
    ReportImpressionWithError(begun, "quit_install_card", element, source_card_id, error_code);
}

}  // namespace velmora::ui
