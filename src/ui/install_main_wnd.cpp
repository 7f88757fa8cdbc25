#include "ui/install_main_wnd.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "engine/install.h"
#include "engine/install_thread.h"
#include "platform/file_system.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "config/global_config.h"
#include "config/logger.h"
#include "config/preinstall_checks.h"
#include "config/product_paths.h"
#include "sysinfo/run_process.h"
#include "ui/confirm_quit.h"
#include "ui/feedback.h"
#include "ui/install_clock.h"
#include "ui/low_space_text.h"
#include "ui/message_box.h"
#include "ui/report_events.h"
#include "ui/toolkit/first_frame_mark.h"
#include "ui/toolkit/toolkit.h"

namespace velmora::ui {

// The engine's sink. The worker may outlive the window, so the engine reports
// to this relay, which the window detaches from when it goes away.
class NotifyRelay : public IInstallNotify {
 public:
  explicit NotifyRelay(IInstallNotify* target) : target_(target) {}
  void OnInstallNotify(const nlohmann::json& doc) override {
    std::lock_guard lock(mutex_);
    if (target_) target_->OnInstallNotify(doc);
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  IInstallNotify* target_;
};

namespace {

// Keeps the relay alive exactly as long as the engine that reports to it.
struct EngineWithRelay {
  explicit EngineWithRelay(std::shared_ptr<NotifyRelay> r) : relay(std::move(r)), engine(*relay) {}
  std::shared_ptr<NotifyRelay> relay;
  engine::Install engine;
};

constexpr auto kNetworkEndBound = std::chrono::seconds(10);
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGrey = 0xFFA9A9A9;
constexpr uint32_t kErrorRed = 0xFFFF0055;
constexpr int kCarouselTimer = 1;

std::string SetupText(bool on) { return on ? "enable" : "disable"; }

// Where the folder chooser opens: the folder the install folder is (or
// would be) made in, since the chosen folder gets "Velmora" appended; while
// that does not exist yet, its nearest existing ancestor. Empty when the
// path cannot be mapped.
std::filesystem::path BrowseStart(const std::wstring& install_path) {
  std::wstring parent = install_path;
  while (!parent.empty() && parent.back() == L'\\') parent.pop_back();
  const size_t cut = parent.find_last_of(L'\\');
  if (cut != std::wstring::npos) parent.resize(cut);
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';  // a drive's root
  std::optional<std::filesystem::path> host = platform::ToHostPath(parent);
  if (!host) return {};
  std::filesystem::path folder = *host;
  while (!folder.empty() && !platform::IsFolder(folder)) {
    if (folder == folder.parent_path()) return {};
    folder = folder.parent_path();
  }
  return folder;
}

}  // namespace

std::wstring StoreLaunchParameters(const std::string& app_id, uint32_t channel_id) {
  if (app_id.empty()) return L"";
  // The app id comes from the channel record, which is appended after
  // signing. A package name needs only letters, digits, '.', '_' and '-';
  // anything else is percent-encoded so that a quote or a space cannot end
  // the quoted link and add arguments of its own to the store's command line.
  std::string pkg;
  for (unsigned char c : app_id) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') pkg += static_cast<char>(c);
    else pkg += fmt::format("%{:02X}", c);
  }
  return fmt::format(L"\"velmora://client/launchWithPkgName?pkgname={}&channelId={}\"", platform::Utf8ToWide(pkg),
                     channel_id);
}

std::wstring ComponentName(int type) {
  switch (type) {
    case 0: return L"Other";
    case 1: return L"Orvistore组件";
    case 2: return L"虚拟化组件";
    case 3: return L"Android子系统";
    default: return L"Other";
  }
}

std::wstring ErrorText(int error_code) {
  // Every failure gets a line: a blank one beside a turning carousel looks
  // like an install that is merely slow.
  if (error_code == 2) return L"网络下载失败，请检查网络后重新安装";
  return L"安装失败，请重试";
}

std::string CardId(int card_state) {
  switch (card_state) {
    case 2: return "installing_card";
    case 3: return "install_complete_card";
    default: return "install_start_card";
  }
}

InstallMainWnd::InstallMainWnd() : relay_(std::make_shared<NotifyRelay>(this)) {}

InstallMainWnd::~InstallMainWnd() {
  DetachFromEngine();
  // A worker that outlives the window must not hold a transfer open when the
  // process cleans up its HTTP library after this: a quit has stopped the
  // download, so the wait is short; the bound only guards against a hang.
  if (engine_) engine_->WaitForNetworkStages(kNetworkEndBound);
  MarkExitStep("engine-stopped");
}

void InstallMainWnd::DetachFromEngine() {
  // After this no notification reaches the window, even from a worker that
  // still runs; the worker keeps its own share of the engine.
  relay_->Detach();
}

bool InstallMainWnd::AppMode() { return !GlobalConfig::Get().app_id.empty(); }

void InstallMainWnd::InitWindow() {
  auto find = [&](Control*& out, const char* name, ControlKind kind) {
    out = FindControl(name, kind);
    if (!out) Log("control {} missing from the skin", name);
    return out != nullptr;
  };
  using K = ControlKind;
  bool ok = find(main_card_, "main_card", K::kVertical) & find(mini_btn_, "mini_btn", K::kButton) &
            find(close_btn_, "close_btn", K::kButton) & find(main_logo_card_, "main_logo_card", K::kVertical) &
            find(app_logo_card_, "app_logo_card", K::kVertical) &
            find(app_install_name_label_, "app_install_name_label", K::kLabel) &
            find(app_install_tips_label_, "app_install_tips_label", K::kLabel) &
            find(carousel_card_0_, "carousel_card_0", K::kVertical) &
            find(carousel_card_1_, "carousel_card_1", K::kHorizontal) &
            find(carousel_label_, "carousel_label", K::kLabel) &
            find(install_start_card_, "install_start_card", K::kVertical) &
            find(install_btn_, "install_btn", K::kButton) &
            find(authorize_option_, "authorize_option", K::kOption) &
            find(agreement_label_, "agreement_label", K::kButton) & find(policy_label_, "policy_label", K::kButton) &
            find(expand_btn_, "expand_btn", K::kButton) & find(expand_label_, "expand_label", K::kButton) &
            find(custom_install_card_, "custom_install_card", K::kVertical) &
            find(install_path_edit_, "install_path_edit", K::kEdit) & find(browse_btn_, "browse_btn", K::kButton) &
            find(start_menu_option_, "start_menu_option", K::kOption) &
            find(desktop_link_option_, "desktop_link_option", K::kOption) &
            find(auto_start_option_, "auto_start_option", K::kOption) &
            find(installing_card_, "installing_card", K::kVertical) &
            find(installing_precent_label_, "installing_precent_label", K::kLabel) &
            find(installing_progress_, "installing_progress", K::kProgress) &
            find(feedback_icon_, "feedback_icon", K::kButton) & find(feedback_label_, "feedback_label", K::kButton) &
            find(install_complete_card_, "install_complete_card", K::kVertical) &
            find(complete_btn_, "complete_btn", K::kButton);
  for (unsigned i = 0; i < 4; ++i) {
    ok &= find(carousel_btn_[i], fmt::format("carousel_{}_btn", i).c_str(), K::kButton);
  }
  controls_ok_ = ok;
  if (ok) install_path_edit_->SetText(GlobalConfig::Get().install_path);
}

bool InstallMainWnd::Open(bool already_installed) {
  if (!Create(nullptr, "velmora_install") || !controls_ok_) return false;
  CenterWindow();
  GlobalConfig& cfg = GlobalConfig::Get();
  if (already_installed) {
    cfg.card_state = 3;
    Logger::Instance().WriteLine("Begin", "velmora already install");
    ShowCompleteCard();
  } else {
    cfg.card_state = 0;
    ShowHeader();
    SetMainButtonState(0, AppMode(), false);
    install_start_card_->SetVisible(true);
    custom_install_card_->SetVisible(false);
    ReportStartCardImpressions(true);
  }
  return true;
}

void InstallMainWnd::Begin() {
  if (!Open(IsProductInstalled())) {
    Log("main window cannot be built from the skin");
    return;
  }
  ShowModal();
  MarkExitStep("window-gone");
}

void InstallMainWnd::ShowHeader() {
  GlobalConfig& cfg = GlobalConfig::Get();
  if (AppMode()) {
    main_logo_card_->SetVisible(false);
    app_logo_card_->SetVisible(true);
    std::wstring name = platform::Utf8ToWide(cfg.display_name);
    app_install_name_label_->SetText(name);
    app_install_tips_label_->SetText(L"安装HalvornOrvistore，在电脑端使用" + name);
  } else {
    main_logo_card_->SetVisible(true);
    app_logo_card_->SetVisible(false);
  }
}

void InstallMainWnd::SetMainButtonState(int card_state, bool app_mode, bool enabled) {
  const std::string stem = app_mode ? "img/main_app_btn" : "img/main_btn";
  auto skin = [&](Control* button, const std::string& normal, const std::string& hot) {
    button->SetNormalImage(normal);
    button->SetHotImage(hot);
    button->SetPushedImage(hot);
    if (app_mode) button->SetTextPadding({25, 0, 0, 0});  // room for the app icon
  };
  if (card_state == 0 || card_state == 1) {
    install_btn_->SetEnabled(enabled);
    if (enabled) {
      skin(install_btn_, stem + "_normal.png", stem + "_hover.png");
    } else {
      skin(install_btn_, stem + "_disable.png", stem + "_disable.png");
    }
    install_btn_->SetDisabledImage(stem + "_disable.png");
    install_btn_->SetTextColor(enabled ? kWhite : kGrey);
  } else if (card_state == 3) {
    skin(complete_btn_, stem + "_normal.png", stem + "_hover.png");
  }
}

void InstallMainWnd::SwitchCard(int from, int to) {
  if (from == to) return;
  GlobalConfig& cfg = GlobalConfig::Get();
  auto installing_layout = [&] {
    main_logo_card_->SetVisible(false);
    app_logo_card_->SetVisible(false);
    carousel_card_0_->SetVisible(true);
    carousel_card_1_->SetVisible(true);
    install_start_card_->SetVisible(false);
  };
  auto expand_images = [&](const char* dir) {
    expand_btn_->SetNormalImage(fmt::format("img/expand_{}_btn_normal.png", dir));
    expand_btn_->SetHotImage(fmt::format("img/expand_{}_btn_hover.png", dir));
    expand_btn_->SetPushedImage(fmt::format("img/expand_{}_btn_hover.png", dir));
  };
  if (from == 0 && to == 1) {
    ResizeClient(664, 580);
    main_card_->SetBkImage("img/bkg_custom_install.png");
    expand_images("up");
    install_start_card_->SetVisible(true);
    custom_install_card_->SetVisible(true);
    ReportCustomCardImpressions(true);
  } else if (from == 1 && to == 0) {
    ResizeClient(664, 480);
    main_card_->SetBkImage("img/bkg_main.png");
    expand_images("down");
    install_start_card_->SetVisible(true);
    custom_install_card_->SetVisible(false);
    ReportCustomCardImpressions(false);
  } else if ((from == 0 || from == 1) && to == 2) {
    if (from == 1) {
      ResizeClient(664, 480);
      main_card_->SetBkImage("img/bkg_main.png");
    }
    installing_layout();
    if (from == 1) custom_install_card_->SetVisible(false);
    installing_card_->SetVisible(true);
    SetTimer(installing_card_, kCarouselTimer, 5000);
    ReportStartCardImpressions(false);
    if (from == 1) ReportCustomCardImpressions(false);
    ReportInstallingCardImpressions(true);
  } else if (from == 2 && to == 3) {
    carousel_card_0_->SetVisible(false);
    carousel_card_1_->SetVisible(false);
    installing_card_->SetVisible(false);
    ReportInstallingCardImpressions(false);
    ShowCompleteCard();
  }
  cfg.card_state = to;
}

void InstallMainWnd::ShowCompleteCard() {
  ShowHeader();
  SetMainButtonState(3, AppMode(), true);
  install_start_card_->SetVisible(false);
  custom_install_card_->SetVisible(false);
  install_complete_card_->SetVisible(true);
  ReportCompleteCardImpressions(true);
}

void InstallMainWnd::ShowCarousel(unsigned index) {
  carousel_btn_[carousel_index_]->SetBkImage("img/carousel_disable_btn.png");
  unsigned j = index & 3u;
  carousel_btn_[j]->SetBkImage("img/carousel_enable_btn.png");
  carousel_label_->SetBkImage(fmt::format("img/carousel_{}.png", j));
  carousel_index_ = j;
}

void InstallMainWnd::StartInstall() {
  GlobalConfig& cfg = GlobalConfig::Get();
  install_start_ticks_ = MonotonicTicks();
  shown_percent_ = 0.0;
  SwitchCard(cfg.card_state, 2);
  cfg.install_path = install_path_edit_->text();
  cfg.create_desktop_link = desktop_link_option_->selected();
  cfg.create_start_menu_link = start_menu_option_->selected();
  cfg.auto_start = auto_start_option_->selected();
  auto holder = std::make_shared<EngineWithRelay>(relay_);
  engine_ = std::shared_ptr<engine::Install>(holder, &holder->engine);
  RunEngine(engine_);
}

void InstallMainWnd::RunEngine(std::shared_ptr<engine::Install> engine) {
  if (!engine::StartInstallThread(std::move(engine))) {
    Log("start install thread fail");
    KillTimer(installing_card_, kCarouselTimer);
    installing_precent_label_->SetText(ErrorText(1));
    installing_precent_label_->SetTextColor(kErrorRed);
  }
}

void InstallMainWnd::OnInstallNotify(const nlohmann::json& doc) {
  PostToUi([this, doc] { ApplyInstallNotify(doc); });
}

void InstallMainWnd::ApplyInstallNotify(const nlohmann::json& doc) {
  if (!doc.is_object()) return;
  auto number = [&](const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  auto integer = [&](const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_number() ? it->get<int64_t>() : int64_t{0};
  };
  auto state_it = doc.find("state");
  if (state_it == doc.end() || !state_it->is_string()) return;
  const std::string state = *state_it;
  GlobalConfig& cfg = GlobalConfig::Get();
  if (state == "download") {
    // A retry or the plain-download fallback starts its archive again from
    // zero; the line and the bar keep the highest value they have shown.
    shown_percent_ = std::clamp(std::max(shown_percent_, number("progress")), 0.0, 100.0);
    int type = static_cast<int>(integer("component"));
    installing_precent_label_->SetText(
        fmt::format(L"{:.2f}% 正在下载{}，请稍候...", shown_percent_, ComponentName(type)));
    installing_progress_->SetValue(static_cast<int>(shown_percent_));
  } else if (state == "network_wait") {
    // The bar stays where it is; the line says why nothing moves.
    const int64_t retry_in = integer("retry_in");
    installing_precent_label_->SetText(
        retry_in > 0 ? fmt::format(L"{:.2f}% 网络连接失败，{}秒后重试，请稍候...", shown_percent_, retry_in)
                     : fmt::format(L"{:.2f}% 正在等待网络恢复，请稍候...", shown_percent_));
  } else if (state == "install") {
    // Every archive is downloaded once the setups begin: the bar is full and
    // the line names the component being installed.
    shown_percent_ = 100.0;
    installing_progress_->SetValue(100);
    installing_precent_label_->SetText(fmt::format(L"[{}/{}] 正在安装{}，请稍候...", integer("progress"),
                                                   integer("total"), ComponentName(int(integer("component")))));
  } else if (state == "complete") {
    if (cfg.card_state != 3) {
      if (cfg.card_state == 2) {
        carousel_card_0_->SetVisible(false);
        carousel_card_1_->SetVisible(false);
        installing_card_->SetVisible(false);
        ReportInstallingCardImpressions(false);
        ShowCompleteCard();
      }
      cfg.card_state = 3;
    }
  } else if (state == "error") {
    // The pictures stop where they are: a carousel turning on above the red
    // line reads as an install that is still going.
    KillTimer(installing_card_, kCarouselTimer);
    installing_precent_label_->SetText(cfg.low_space_drive.empty()
                                           ? ErrorText(cfg.error_code)
                                           : LowSpaceText(cfg.low_space_drive, cfg.space_needed));
    installing_precent_label_->SetTextColor(kErrorRed);
    ReportError();
  }
}

void InstallMainWnd::OnQuit() {
  GlobalConfig& cfg = GlobalConfig::Get();
  cfg.cancel_requested = true;
  if (engine_) engine_->StopDownload();
  switch (cfg.card_state) {
    case 0: ReportStartCardImpressions(false); break;
    case 1:
      ReportStartCardImpressions(false);
      ReportCustomCardImpressions(false);
      break;
    case 2: ReportInstallingCardImpressions(false); break;
    case 3: ReportCompleteCardImpressions(false); break;
    default: break;
  }
}

void InstallMainWnd::LaunchStore() {
  GlobalConfig& cfg = GlobalConfig::Get();
  std::wstring exe = ProductPaths::Get().ComponentVersionFolder(kStoreComponent) + L"\\VelmoraStore.exe";
  sysinfo::RunProcess(exe, StoreLaunchParameters(cfg.app_id, cfg.channel_id), false, L"");
}

void InstallMainWnd::Notify(const Notification& n) {
  if (n.type == "timer") {
    if (n.timer_id == kCarouselTimer) ShowCarousel(carousel_index_ + 1);
    return;
  }
  if (n.type != "click" || !n.sender || !controls_ok_) return;
  Control* s = n.sender;
  if (s == close_btn_) OnClickButtonClose();
  else if (s == mini_btn_) OnClickButtonMini();
  else if (s == install_btn_) OnClickButtonInstall();
  else if (s == agreement_label_ || s == policy_label_) OnClickButtonTerms(s == agreement_label_);
  else if (s == expand_btn_ || s == expand_label_) OnClickButtonExpand();
  else if (s == browse_btn_) OnClickButtonBrowse();
  else if (s == complete_btn_) OnClickButtonComplete();
  else if (s == authorize_option_) OnClickOptionAuthorize(s);
  else if (s == start_menu_option_) OnClickOptionStartMenu(s);
  else if (s == desktop_link_option_) OnClickOptionDesktopLink(s);
  else if (s == auto_start_option_) OnClickOptionAutoStart(s);
  else if (s == feedback_icon_ || s == feedback_label_) OnClickButtonFeedback();
  else {
    for (unsigned i = 0; i < 4; ++i) {
      if (s == carousel_btn_[i]) OnClickButtonCarousel(i);
    }
  }
}

void InstallMainWnd::OnClickButtonClose() {
  const std::string card = CardId(GlobalConfig::Get().card_state);
  ReportClick(card, "close_btn");
  if (ConfirmQuit(this, card, install_start_ticks_)) {
    OnQuit();
    Close(1);
  }
}

void InstallMainWnd::OnClickButtonMini() {
  ReportClick(CardId(GlobalConfig::Get().card_state), "mini_btn");
  Minimize();
}

void InstallMainWnd::OnClickButtonInstall() {
  ReportClick("install_start_card", "install_btn");
  StartInstall();
}

void InstallMainWnd::OnClickButtonTerms(bool agreement) {
  ReportClick("install_start_card", "terms_label");
  std::string url = platform::Setting(agreement ? "VELMORA_AGREEMENT_URL" : "VELMORA_PRIVACY_URL");
  sysinfo::RunProcess(platform::Utf8ToWide(url), L"", false, L"");
}

void InstallMainWnd::OnClickButtonExpand() {
  ReportClick("install_start_card", "expand_btn");
  int state = GlobalConfig::Get().card_state;
  SwitchCard(state, state == 0 ? 1 : 0);
}

void InstallMainWnd::OnClickButtonBrowse() {
  std::optional<std::filesystem::path> picked =
      Toolkit::Get().backend().PickFolder(*this, BrowseStart(install_path_edit_->text()));
  if (!picked) return;
  std::error_code ec;
  if (!platform::CreateFolders(*picked, ec)) return;
  std::optional<std::wstring> windows = platform::ToWindowsPath(*picked);
  if (!windows || windows->empty()) return;
  std::wstring folder = *windows;
  if (folder.back() != L'\\') folder += L'\\';
  folder += L"Velmora";
  install_path_edit_->SetText(folder);

  GlobalConfig& cfg = GlobalConfig::Get();
  const wchar_t chosen = folder[0];
  if (cfg.recommended_ssd_drive && chosen != cfg.recommended_ssd_drive &&
      cfg.ssd_drives.find(chosen) == std::wstring::npos) {
    ShowMessageBox(this, L"安装建议",
                   fmt::format(L"该目录位于机械硬盘{}盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘{}盘，以获得更流畅的体验",
                               chosen, cfg.recommended_ssd_drive),
                   L"确定", L"");
  }
}

void InstallMainWnd::OnClickButtonComplete() {
  ReportClick("install_complete_card", "complete_btn");
  OnQuit();
  LaunchStore();
  Close(1);
}

void InstallMainWnd::OnClickOptionAuthorize(Control* option) {
  const bool now = !option->selected();
  GlobalConfig& cfg = GlobalConfig::Get();
  cfg.agreed_to_terms = now;
  SetMainButtonState(cfg.card_state, AppMode(), now);
  ReportClick("install_start_card", "authorize_option", {{"setup", SetupText(now)}});
}

void InstallMainWnd::OnClickOptionStartMenu(Control* option) {
  const bool now = !option->selected();
  GlobalConfig::Get().create_start_menu_link = now;
  ReportClick("custom_install_card", "start_menu_option", {{"setup", SetupText(now)}});
}

void InstallMainWnd::OnClickOptionDesktopLink(Control* option) {
  const bool now = !option->selected();
  GlobalConfig::Get().create_desktop_link = now;
  ReportClick("custom_install_card", "desktop_link_option", {{"setup", SetupText(now)}});
}

void InstallMainWnd::OnClickOptionAutoStart(Control* option) {
  const bool now = !option->selected();
  GlobalConfig::Get().auto_start = now;
  ReportClick("custom_install_card", "auto_start_option", {{"setup", SetupText(now)}});
}

void InstallMainWnd::OnClickButtonCarousel(unsigned index) { ShowCarousel(index); }

void InstallMainWnd::OnClickButtonFeedback() { OpenFeedbackPage(); }

}  // namespace velmora::ui
