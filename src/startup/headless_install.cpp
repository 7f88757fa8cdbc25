/*
 * Runs an install without a window: Begin starts the engine with this object as its listener, and
 * OnInstallNotify turns the engine's messages into card_state, a registry key and reports.
 */
#include "startup/headless_install.h"

#include "engine/install.h"
#include "platform/registry.h"
#include "config/global_config.h"
#include "config/logger.h"
#include "config/preinstall_checks.h"
#include "ui/report_events.h"

namespace velmora {

HeadlessInstall::HeadlessInstall() = default;
HeadlessInstall::~HeadlessInstall() = default;

void HeadlessInstall::Begin() {
  ui::ReportHeadlessState("start");
  GlobalConfig::Get().card_state = 0;
  // In this case "start" has been reported but no "complete" follows, and install_ stays empty.
  if (IsProductInstalled()) {
    Log("velmora already install");
    return;
  }
  install_ = std::make_unique<engine::Install>(*this);
  install_->InstallMain();
}

void HeadlessInstall::OnInstallNotify(const nlohmann::json& doc) {
  // A document that is not an object, or has no "state", gives an empty text and matches neither
  // branch.
  const std::string state = doc.is_object() ? doc.value("state", "") : "";
  if (state == "complete") {
    // Tells the store's older client that the product is in place.
    platform::RegCreateKey(platform::Hive::LocalMachine,
                           L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                           L"{365ADADE-814B-400C-877C-95E9F684BBEB}");
    GlobalConfig::Get().card_state = 3;
    ui::ReportHeadlessState("complete");
  } else if (state == "error") {
    ui::ReportError();
  }
}

}  // namespace velmora
