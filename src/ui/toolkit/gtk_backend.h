#pragma once
// The toolkit on a display: each window is an undecorated GTK 3 window whose
// client area is drawn with Cairo and Pango; the GTK main loop is the message
// loop and modal windows run nested GLib loops.

#include "ui/toolkit/backend.h"

namespace velmora::ui {

class GtkBackend : public Backend {
 public:
  GtkBackend();
  std::unique_ptr<WindowHost> CreateHost(WindowBase& window, WindowBase* owner) override;
  void Post(std::function<void()> work) override;
  std::optional<std::filesystem::path> PickFolder(WindowBase& owner, const std::filesystem::path& start) override;
};

}  // namespace velmora::ui
