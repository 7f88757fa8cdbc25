#pragma once
// The popup front-end (install mode 1) for users of the old store client:
// an announcement first; its button installs at once into a folder on the old
// client's drive, in the main window opened on the installing card, and
// removes the old client after a successful install. Created with no
// arguments by the entry point; Begin runs the whole flow.

#include "ui/install_main_wnd.h"

namespace velmora::ui {

class InstallSilent : public InstallMainWnd {
 public:
  ~InstallSilent() override { DetachFromEngine(); }
  void InitWindow() override;
  void OnInstallNotify(const nlohmann::json& doc) override;
  void Begin() override;

 protected:
  // Removes the old client (on the engine's thread, after the window's part).
  virtual void RemoveOldClient();
};

}  // namespace velmora::ui
