#pragma once
// The popup mode's first window: a picture announcement for users of the old
// store client with one button, "立即更新". The button closes it with 1; any
// other way of closing gives 0.

#include <string>

#include "ui/toolkit/window_base.h"

namespace velmora::ui {

class OldPcORVUpdateAnnouncement : public WindowBase {
 public:
  std::string ClassName() const override { return "velmor_install_update_announcement"; }
  std::string SkinFile() const override { return "velmor_install_update_announcement.xml"; }
  void InitWindow() override;
  void Notify(const Notification& n) override;

 private:
  Control* update_btn_ = nullptr;
};

}  // namespace velmora::ui
