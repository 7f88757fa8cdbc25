#pragma once
// Test fixture for the installer's windows on the headless host: the global
// configuration back to its start-up values, and a main window whose engine
// is held but not run, so tests feed the notifications themselves.

#include <memory>
#include <string>
#include <vector>

#include "config/global_config.h"
#include "ui/headless_fixture.h"
#include "ui/install_main_wnd.h"
#include "ui/install_silent.h"

namespace velmora::ui::testing {

inline void ResetConfig() {
  GlobalConfig& cfg = GlobalConfig::Get();
  cfg.card_state = 0;
  cfg.agreed_to_terms = false;
  cfg.create_desktop_link = cfg.create_start_menu_link = cfg.auto_start = true;
  cfg.cancel_requested = false;
  cfg.error_code = cfg.detail_code_0 = cfg.detail_code_1 = 0;
  cfg.app_id.clear();
  cfg.display_name.clear();
  cfg.channel_id = 2000;
  cfg.install_path = L"C:\\Program Files\\Halvorn\\Velmora";
  cfg.recommended_ssd_drive = 0;
  cfg.ssd_drives.clear();
  cfg.low_space_drive.clear();
  cfg.space_needed = 0;
}

template <typename Base>
class HeldEngine : public Base {
 public:
  using Base::carousel_btn_;
  using Base::close_btn_;
  int engines_started = 0;
  std::shared_ptr<engine::Install> last_engine;

 protected:
  void RunEngine(std::shared_ptr<engine::Install> engine) override {
    ++engines_started;
    last_engine = std::move(engine);
    if (on_run) on_run();
  }

 public:
  std::function<void()> on_run;
};

using TestMainWnd = HeldEngine<InstallMainWnd>;

// A control of the window by name; a failure (and a stand-in) when missing.
inline Control& C(WindowBase& w, const char* name) {
  Control* c = w.FindControl(name);
  EXPECT_NE(c, nullptr) << name;
  static Control none(ControlKind::kControl);
  return c ? *c : none;
}

class WindowTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ResetConfig();
  }
  void TearDown() override {
    ResetConfig();
    HeadlessTest::TearDown();
  }
  // Sends a notification the way the engine's worker does and lets the loop run it.
  void Deliver(InstallMainWnd& w, const nlohmann::json& doc) {
    w.OnInstallNotify(doc);
    host_->RunPosted();
  }
};

}  // namespace velmora::ui::testing
