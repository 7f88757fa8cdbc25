/*
 * Runs the popup install from start to end. Begin shows just the completion card if the product is
 * installed; otherwise the announcement must return 1 before the folder is chosen and the install
 * starts in the inherited main window. Engine documents then arrive in OnInstallNotify, which
 * removes the old client on success and brings back the close button on either outcome.
 */
#include "ui/install_silent.h"

#include "platform/registry.h"
#include "config/global_config.h"
#include "config/logger.h"
#include "config/preinstall_checks.h"
#include "ui/report_events.h"
#include "ui/update_announcement.h"

namespace velmora::ui {
namespace {

constexpr const wchar_t* kOldClientUserKey = L"Software\\Halvorn\\PavoPhoneManager";

}  // namespace

void InstallSilent::InitWindow() {
  InstallMainWnd::InitWindow();
  if (close_btn_ && GlobalConfig::Get().card_state != 3) close_btn_->SetVisible(false);
}

void InstallSilent::OnInstallNotify(const nlohmann::json& doc) {
  InstallMainWnd::OnInstallNotify(doc);
  auto it = doc.is_object() ? doc.find("state") : doc.end();
  // A state that is absent or not a string becomes empty and matches neither outcome.
  const std::string state = it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  if (state == "complete") RemoveOldClient();
  if (state == "complete" || state == "error") {
    // Documents arrive on the engine's thread, so the control is changed through the UI queue.
    PostToUi([this] {
      if (close_btn_) close_btn_->SetVisible(true);
    });
  }
}

void InstallSilent::RemoveOldClient() { RemoveOldProduct(); }

void InstallSilent::Begin() {
  GlobalConfig& cfg = GlobalConfig::Get();
  if (IsProductInstalled()) {
    if (Create(nullptr, "velmora_install") && controls_ok_) {
      CenterWindow();
      cfg.card_state = 3;
      ShowCompleteCard();
      ShowModal();
    }
    Log("velmora already install");
    return;
  }
  OldPcORVUpdateAnnouncement announcement;
  if (!announcement.Create(nullptr, "velmor_install_update_announcement", true)) return;
  announcement.CenterWindow();
  ReportImpression(true, "old_pcorv_update_announcement", "old_pcorv_update_announcement");
  if (announcement.ShowModal() != 1) return;

  cfg.install_path = PopupInstallFolder(OldProductInstallFolder());
  if (Create(nullptr, "velmora_install") && controls_ok_) {
    CenterWindow();
    cfg.card_state = 0;
    StartInstall();
    ShowModal();
  }
  // Reached once the announcement is accepted, even if the install failed.
  platform::RegDeleteValue(platform::Hive::CurrentUser, kOldClientUserKey, L"UpdatedPath");
  platform::RegDeleteValue(platform::Hive::CurrentUser, kOldClientUserKey, L"UpdatedVersion");
}

}  // namespace velmora::ui
