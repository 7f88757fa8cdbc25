#pragma once
// The skinned-window base every installer window derives from: a window
// supplies its class name, its skin file, a hook run once the controls are
// built, and a notification callback ("click" and "timer").

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/backend.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/skin_loader.h"

namespace velmora::ui {

// The keys a window acts on.
enum class Key { kEnter, kEscape, kTab, kBackTab, kSpace };

struct Notification {
  std::string type;  // "click" or "timer"
  Control* sender = nullptr;
  int timer_id = 0;
};

class WindowBase {
 public:
  // The timer on the root control through which a window without an owner
  // looks for requests to come to the front (see Toolkit::SetFrontRequest).
  static constexpr int kFrontRequestTimer = -1;
  static constexpr int kFrontRequestPollMs = 250;

  WindowBase();
  virtual ~WindowBase();
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  virtual std::string ClassName() const = 0;
  virtual std::string SkinFile() const = 0;
  virtual void InitWindow() {}
  virtual void Notify(const Notification&) {}
  // The window manager asks to close (Alt+F4, the system menu): press the
  // window's close button when it is shown, ignore the request while it is
  // hidden, and close with 0 when the skin has no close button at all.
  virtual void OnSystemClose();

  // Builds the controls from the skin archive's file and opens the window.
  // False when the skin is missing or malformed (logged).
  bool Create(WindowBase* owner, const std::string& title, bool raised_edge = false);
  void CenterWindow();
  void ResizeClient(int width, int height);
  void Minimize();
  // Runs a nested loop until Close; returns the value given to Close. The
  // closed window's display side is destroyed before it returns.
  int ShowModal();
  void Close(int result);

  Control* FindControl(const std::string& name);
  // The control only when it is of that kind.
  Control* FindControl(const std::string& name, ControlKind kind);
  void SetTimer(Control* control, int id, int period_ms);
  void KillTimer(Control* control, int id);

  // Runs `work` on the loop's thread while this window still exists; callable
  // from any thread as long as the caller knows the object is alive.
  void PostToUi(std::function<void()> work);

  // Input from the host, in client coordinates.
  void MouseMove(int x, int y);
  // True when the press landed on the caption area (the host starts a drag).
  bool MouseDown(int x, int y);
  void MouseUp(int x, int y);
  void MouseLeave();
  void TimerFired(Control* control, int id);
  // Enter presses the focused button, else the skin's default button; Esc
  // presses the close button where it is shown; Tab and Shift+Tab move the
  // focus through the shown, enabled buttons and check boxes (the caption's
  // buttons last); Space presses
  // the focused one. False when the key did nothing.
  bool KeyPress(Key key);
  // A click on the control: the notification first, then an option toggles.
  // A label that stands for a check box clicks that box.
  void Click(Control* control);
  // Click by name for drivers; false when the control is missing, hidden or disabled.
  bool ClickByName(const std::string& name);

  // The pointer rests on something that can be clicked (the host shows a hand).
  bool PointerOnClickable() const { return hover_ != nullptr; }
  Control* focused_control() const { return focused_; }

  bool created() const { return root_ != nullptr; }
  bool closed() const { return closed_; }
  bool minimized() const { return minimized_; }
  const std::string& title() const { return title_; }
  Size client_size() const { return client_size_; }
  const WindowSkin& skin() const { return skin_; }
  Control* root() const { return root_; }
  WindowBase* owner() const { return owner_; }
  WindowHost* host() const { return host_.get(); }
  void set_minimized(bool m) { minimized_ = m; }

 private:
  void Relayout();
  void SetFocus(Control* control);
  // The shown, enabled controls Tab visits: those below the caption area in
  // skin order, then those on the caption area.
  std::vector<Control*> FocusChain() const;

  WindowSkin skin_;
  Control* root_ = nullptr;
  WindowBase* owner_ = nullptr;
  std::string title_;
  Size client_size_;
  std::unique_ptr<WindowHost> host_;
  std::function<void()> on_change_;
  std::shared_ptr<bool> alive_;
  Control* pressed_ = nullptr;
  Control* hover_ = nullptr;
  Control* focused_ = nullptr;
  int modal_depth_ = 0;
  int result_ = 0;
  bool closed_ = false;
  bool minimized_ = false;
};

}  // namespace velmora::ui
