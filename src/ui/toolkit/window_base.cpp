#include "ui/toolkit/window_base.h"

#include <algorithm>

#include "config/logger.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/toolkit.h"

namespace velmora::ui {
namespace {

void SetHot(Control* c, bool hot) {
  if (c) c->SetMouseState(hot, c->pushed());
}

}  // namespace

WindowBase::WindowBase() : alive_(std::make_shared<bool>(true)) {}

WindowBase::~WindowBase() {
  *alive_ = false;
  host_.reset();
  root_ = nullptr;
}

bool WindowBase::Create(WindowBase* owner, const std::string& title, bool /*raised_edge*/) {
  const std::string file = SkinFile();
  const std::string* xml = Toolkit::Get().skin().Find(file);
  if (!xml) {
    Log("skin file {} missing", file);
    return false;
  }
  std::string error;
  auto skin = LoadSkin(*xml, &error);
  if (!skin) {
    Log("skin file {} unreadable: {}", file, error);
    return false;
  }
  skin_ = std::move(*skin);
  root_ = skin_.root.get();
  owner_ = owner;
  title_ = title;
  client_size_ = skin_.size;
  on_change_ = [this] { Relayout(); };
  root_->set_on_change(&on_change_);
  Relayout();
  host_ = Toolkit::Get().backend().CreateHost(*this, owner);
  // A second copy of the installer asks for this window instead of opening
  // its own; dialogs come along with the window that owns them.
  if (!owner && Toolkit::Get().watches_front_requests()) {
    host_->StartTimer(root_, kFrontRequestTimer, kFrontRequestPollMs);
  }
  InitWindow();
  host_->Show();
  return true;
}

void WindowBase::Relayout() {
  if (!root_) return;
  LayOut(*root_, {0, 0, client_size_.width, client_size_.height});
  if (host_) host_->Invalidate();
}

void WindowBase::CenterWindow() {
  if (host_) host_->Center();
}

void WindowBase::ResizeClient(int width, int height) {
  client_size_ = {width, height};
  Relayout();
  if (host_) host_->Resize(client_size_);
}

void WindowBase::Minimize() {
  minimized_ = true;
  if (host_) host_->Minimize();
}

int WindowBase::ShowModal() {
  if (!host_ || closed_) return result_;
  ++modal_depth_;
  host_->RunModal();
  --modal_depth_;
  // A closed window leaves the screen for good right here, before whatever
  // its caller does next (after a quit: waiting for the download to stop);
  // the control tree stays for whoever still reads it.
  if (closed_) host_.reset();
  return result_;
}

void WindowBase::Close(int result) {
  if (closed_) return;
  result_ = result;
  closed_ = true;
  if (host_) host_->EndModal();
}

void WindowBase::OnSystemClose() {
  Control* close = root_ ? root_->Find("close_btn") : nullptr;
  if (!close) {
    Close(0);
    return;
  }
  if (close->IsShown() && close->enabled()) Click(close);
}

Control* WindowBase::FindControl(const std::string& name) { return root_ ? root_->Find(name) : nullptr; }

Control* WindowBase::FindControl(const std::string& name, ControlKind kind) {
  Control* c = FindControl(name);
  return c && c->kind() == kind ? c : nullptr;
}

void WindowBase::SetTimer(Control* control, int id, int period_ms) {
  if (host_ && control) host_->StartTimer(control, id, period_ms);
}

void WindowBase::KillTimer(Control* control, int id) {
  if (host_ && control) host_->StopTimer(control, id);
}

void WindowBase::PostToUi(std::function<void()> work) {
  // The token is checked on the loop's thread, where the window is destroyed,
  // so work for a window that is gone is dropped.
  Toolkit::Get().backend().Post([alive = alive_, work = std::move(work)] {
    if (*alive) work();
  });
}

void WindowBase::MouseMove(int x, int y) {
  if (!root_) return;
  Control* hit = HitTest(*root_, x, y);
  hover_ = hit;
  if (pressed_) {
    pressed_->SetMouseState(hit == pressed_, hit == pressed_);
    return;
  }
  // Only one control is hot at a time.
  std::function<void(Control&)> clear = [&](Control& c) {
    if (&c != hit && c.hot()) SetHot(&c, false);
    for (auto& child : c.children()) clear(*child);
  };
  clear(*root_);
  if (hit && !hit->hot()) SetHot(hit, true);
}

bool WindowBase::MouseDown(int x, int y) {
  if (!root_) return false;
  Control* hit = HitTest(*root_, x, y);
  if (hit) {
    pressed_ = hit;
    hit->SetMouseState(true, true);
    return false;
  }
  return y >= 0 && y < skin_.caption_height;
}

void WindowBase::MouseUp(int x, int y) {
  Control* pressed = pressed_;
  pressed_ = nullptr;
  if (!pressed || !root_) return;
  Control* hit = HitTest(*root_, x, y);
  pressed->SetMouseState(hit == pressed, false);
  // The keyboard focus stays where Tab put it: Enter after a click on, say,
  // the expand arrow still means the default button.
  if (hit == pressed) Click(pressed);
}

void WindowBase::MouseLeave() {
  hover_ = nullptr;
  if (!root_ || pressed_) return;
  std::function<void(Control&)> clear = [&](Control& c) {
    if (c.hot()) SetHot(&c, false);
    for (auto& child : c.children()) clear(*child);
  };
  clear(*root_);
}

void WindowBase::TimerFired(Control* control, int id) {
  if (control == root_ && id == kFrontRequestTimer) {
    // A closed window stays hidden: the request is for a window in use.
    if (Toolkit::Get().TakeFrontRequest() && !closed_ && host_) {
      minimized_ = false;
      host_->Present();
    }
    return;
  }
  Notify({"timer", control, id});
}

void WindowBase::Click(Control* control) {
  if (!control) return;
  if (!control->label_for().empty()) {
    Control* target = FindControl(control->label_for());
    if (target && target != control && target->IsShown() && target->enabled()) Click(target);
    return;
  }
  const bool was_selected = control->selected();
  Notify({"click", control, 0});
  // The handler has seen the state before the toggle.
  if (control->kind() == ControlKind::kOption) control->SetSelected(!was_selected);
}

bool WindowBase::ClickByName(const std::string& name) {
  Control* c = FindControl(name);
  if (!c || !c->IsShown() || !c->enabled()) return false;
  Click(c);
  return true;
}

namespace {

bool Usable(const Control* c) { return c && c->IsShown() && c->enabled(); }

void CollectFocusable(Control& c, std::vector<Control*>& out) {
  if (!c.visible()) return;
  if (c.IsFocusable() && c.enabled()) out.push_back(&c);
  for (auto& child : c.children()) CollectFocusable(*child, out);
}

Control* FindDefault(Control& c) {
  if (!c.visible()) return nullptr;
  if (c.is_default() && c.enabled()) return &c;
  for (auto& child : c.children()) {
    if (Control* found = FindDefault(*child)) return found;
  }
  return nullptr;
}

}  // namespace

std::vector<Control*> WindowBase::FocusChain() const {
  std::vector<Control*> chain;
  if (root_) CollectFocusable(*root_, chain);
  // The card's own controls come first and the caption's buttons (minimise,
  // close) last: the first Tab lands on what the card asks of the user, and
  // Esc already reaches the close button.
  std::stable_partition(chain.begin(), chain.end(),
                        [this](const Control* c) { return c->rect().top >= skin_.caption_height; });
  return chain;
}

void WindowBase::SetFocus(Control* control) {
  if (focused_ && focused_ != control) focused_->SetFocused(false);
  focused_ = control;
  if (focused_) focused_->SetFocused(true);
}

bool WindowBase::KeyPress(Key key) {
  if (!root_ || closed_) return false;
  Control* focused = Usable(focused_) ? focused_ : nullptr;
  switch (key) {
    case Key::kEnter: {
      Control* target = focused && focused->kind() == ControlKind::kButton ? focused : FindDefault(*root_);
      if (!target) return false;
      Click(target);
      return true;
    }
    case Key::kSpace:
      if (!focused) return false;
      Click(focused);
      return true;
    case Key::kEscape: {
      Control* close = root_->Find("close_btn");
      if (!Usable(close)) return false;
      Click(close);
      return true;
    }
    case Key::kTab:
    case Key::kBackTab: {
      const std::vector<Control*> chain = FocusChain();
      if (chain.empty()) return false;
      const bool forward = key == Key::kTab;
      auto it = std::find(chain.begin(), chain.end(), focused);
      size_t next = 0;
      if (it == chain.end()) {
        next = forward ? 0 : chain.size() - 1;
      } else {
        const size_t at = static_cast<size_t>(it - chain.begin());
        next = forward ? (at + 1) % chain.size() : (at + chain.size() - 1) % chain.size();
      }
      SetFocus(chain[next]);
      return true;
    }
  }
  return false;
}

}  // namespace velmora::ui
