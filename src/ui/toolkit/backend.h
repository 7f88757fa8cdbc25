#pragma once
// What a skinned window needs from the display side. Three implementations:
// GTK on Linux and Win32 on Windows (real windows), and the headless one (same
// control tree, no display; tests drive it).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ui/toolkit/control.h"

namespace velmora::ui {

class WindowBase;

// The display side of one window.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void Show() = 0;
  virtual void Resize(Size client) = 0;
  // Centre over the owner when there is one, else over the screen.
  virtual void Center() = 0;
  virtual void Minimize() = 0;
  // Brings the window to the front (restoring it when minimized), as far as
  // the window system lets a program that has no input raise itself.
  virtual void Present() = 0;
  virtual void Invalidate() = 0;
  // Runs a (nested) loop until EndModal is called for this window.
  virtual void RunModal() = 0;
  virtual void EndModal() = 0;
  virtual void StartTimer(Control* control, int id, int period_ms) = 0;
  virtual void StopTimer(Control* control, int id) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<WindowHost> CreateHost(WindowBase& window, WindowBase* owner) = 0;
  // Runs `work` on the loop's thread soon; callable from any thread.
  virtual void Post(std::function<void()> work) = 0;
  // The folder picker owned by `owner`, opened in `start` (a host folder;
  // empty for the picker's own choice): the chosen host folder, or nullopt
  // when the user cancels.
  virtual std::optional<std::filesystem::path> PickFolder(WindowBase& owner, const std::filesystem::path& start) = 0;
};

// The platform's own display backend: GTK on Linux, Win32 on Windows.
std::unique_ptr<Backend> CreateDisplayBackend();

// True when windows can be opened on this platform's display now (on Linux:
// DISPLAY or WAYLAND_DISPLAY set and GTK initialises; on Windows: the
// session's desktop takes a window). Safe to call more than once.
bool DisplayAvailable();

}  // namespace velmora::ui
