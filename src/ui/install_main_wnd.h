#pragma once
// The installer's main window: a start card with the install button and the
// terms box, an expandable custom-install card, an installing card with
// progress, feedback link and picture carousel, and a completion card whose
// button starts the store. The card in force lives in GlobalConfig's
// card_state. Created by the entry point with no arguments; Begin runs it.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "config/install_base.h"
#include "ui/toolkit/window_base.h"

namespace velmora::engine {
class Install;
}

namespace velmora::ui {

class NotifyRelay;

// The store's parameters: the deep link to the app in double quotes in app
// mode, else empty.
std::wstring StoreLaunchParameters(const std::string& app_id, uint32_t channel_id);
// The name a notification's component type shows ("Other" for unknown types).
std::wstring ComponentName(int type);
// The line shown for an engine error code.
std::wstring ErrorText(int error_code);
// The card id events use for a card_state.
std::string CardId(int card_state);

class InstallMainWnd : public WindowBase, public InstallBase {
 public:
  InstallMainWnd();
  ~InstallMainWnd() override;

  std::string ClassName() const override { return "velmora_install"; }
  std::string SkinFile() const override { return "velmor_install_ui.xml"; }
  void InitWindow() override;
  void Notify(const Notification& n) override;

  // From the engine's thread: the work is carried to the window's loop.
  void OnInstallNotify(const nlohmann::json& doc) override;
  // Opens the window and runs it until it closes.
  void Begin() override;

  // Begin's first part: create, centre and show the first card (the
  // completion card when `already_installed`). False when the skin is unusable.
  bool Open(bool already_installed);

  void ShowHeader();
  void SetMainButtonState(int card_state, bool app_mode, bool enabled);
  void SwitchCard(int from, int to);
  void ShowCompleteCard();
  void ShowCarousel(unsigned index);
  void StartInstall();
  void OnQuit();
  void LaunchStore();

  unsigned carousel_index() const { return carousel_index_; }
  int64_t install_start_ticks() const { return install_start_ticks_; }

 protected:
  // A notification, on the window's loop.
  virtual void ApplyInstallNotify(const nlohmann::json& doc);
  // Runs the new engine's pipeline on a detached worker that shares it.
  virtual void RunEngine(std::shared_ptr<engine::Install> engine);
  static bool AppMode();
  // Stops the engine's notifications from reaching this object (idempotent);
  // a derived window calls it first thing in its destructor.
  void DetachFromEngine();

  void OnClickButtonClose();
  void OnClickButtonMini();
  void OnClickButtonInstall();
  void OnClickButtonTerms(bool agreement);
  void OnClickButtonExpand();
  void OnClickButtonBrowse();
  void OnClickButtonComplete();
  void OnClickOptionAuthorize(Control* option);
  void OnClickOptionStartMenu(Control* option);
  void OnClickOptionDesktopLink(Control* option);
  void OnClickOptionAutoStart(Control* option);
  void OnClickButtonCarousel(unsigned index);
  void OnClickButtonFeedback();

  bool controls_ok_ = false;
  Control* main_card_ = nullptr;
  Control* mini_btn_ = nullptr;
  Control* close_btn_ = nullptr;
  Control* main_logo_card_ = nullptr;
  Control* app_logo_card_ = nullptr;
  Control* app_install_name_label_ = nullptr;
  Control* app_install_tips_label_ = nullptr;
  Control* carousel_card_0_ = nullptr;
  Control* carousel_card_1_ = nullptr;
  Control* carousel_label_ = nullptr;
  Control* carousel_btn_[4] = {};
  Control* install_start_card_ = nullptr;
  Control* install_btn_ = nullptr;
  Control* authorize_option_ = nullptr;
  Control* agreement_label_ = nullptr;
  Control* policy_label_ = nullptr;
  Control* expand_btn_ = nullptr;
  Control* expand_label_ = nullptr;
  Control* custom_install_card_ = nullptr;
  Control* install_path_edit_ = nullptr;
  Control* browse_btn_ = nullptr;
  Control* start_menu_option_ = nullptr;
  Control* desktop_link_option_ = nullptr;
  Control* auto_start_option_ = nullptr;
  Control* installing_card_ = nullptr;
  Control* installing_precent_label_ = nullptr;
  Control* installing_progress_ = nullptr;
  Control* feedback_icon_ = nullptr;
  Control* feedback_label_ = nullptr;
  Control* install_complete_card_ = nullptr;
  Control* complete_btn_ = nullptr;

 private:
  int64_t install_start_ticks_ = 0;
  unsigned carousel_index_ = 0;
  double shown_percent_ = 0.0;  // highest download percentage shown
  std::shared_ptr<NotifyRelay> relay_;
  std::shared_ptr<engine::Install> engine_;
};

}  // namespace velmora::ui
