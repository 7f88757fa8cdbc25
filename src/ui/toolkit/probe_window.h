#pragma once
// Test helper: a window on one of the real skin files that records its
// notifications. Used by the toolkit's tests on every backend.

#include <functional>
#include <string>
#include <vector>

#include "ui/toolkit/window_base.h"

namespace velmora::ui::testing {

class ProbeWindow : public WindowBase {
 public:
  explicit ProbeWindow(std::string skin) : skin_(std::move(skin)) {}
  std::string ClassName() const override { return "probe"; }
  std::string SkinFile() const override { return skin_; }
  void Notify(const Notification& n) override {
    seen.push_back(n.type + ":" + (n.sender ? n.sender->name() : "") + ":" + std::to_string(n.timer_id));
    if (n.sender && n.type == "click") selected_at_click = n.sender->selected();
    if (on_notify) on_notify(n);
  }
  std::vector<std::string> seen;
  bool selected_at_click = false;
  std::function<void(const Notification&)> on_notify;

 private:
  std::string skin_;
};

// The three window descriptions of the skin.
inline constexpr const char* kSkins[] = {"velmor_install_ui.xml", "velmor_install_messagebox.xml",
                                         "velmor_install_update_announcement.xml"};

}  // namespace velmora::ui::testing
