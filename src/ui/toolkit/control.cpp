/*
 * Setters store the new value and then report it through Changed, which climbs the parent links to
 * the nearest hook, so only one node above the changed control needs to carry one. Visibility,
 * enablement, focus and mouse state stay quiet when nothing changes, while the other setters
 * report even an equal value. The state stored this way decides which picture and which text
 * colour the getters hand to the drawing side.
 */
#include "ui/toolkit/control.h"

#include <algorithm>

namespace velmora::ui {

// Stops at the first usable hook, so one change is reported once even if a higher ancestor has a
// hook too. In a tree with no hook the change is kept silently. The hook is a borrowed pointer and
// must outlive its use here.
void Control::Changed() {
  // The hook lives on the root; children ask their ancestors.
  for (Control* c = this; c; c = c->parent_) {
    if (c->on_change_ && *c->on_change_) {
      (*c->on_change_)();
      return;
    }
  }
}

void Control::SetText(std::wstring text) { text_ = std::move(text); Changed(); }
void Control::SetTextColor(uint32_t argb) { text_color_ = argb; Changed(); }
void Control::SetDisabledTextColor(uint32_t argb) { disabled_text_color_ = argb; Changed(); }
void Control::SetHotTextColor(uint32_t argb) { hot_text_color_ = argb; Changed(); }
// Zero means "not set", so a disabled control without its own colour keeps the normal one and
// never takes the hot colour.
uint32_t Control::CurrentTextColor() const {
  if (!enabled_) return disabled_text_color_ ? disabled_text_color_ : text_color_;
  if (hot_ && hot_text_color_) return hot_text_color_;
  return text_color_;
}
void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Cleared directly rather than through SetMouseState, so the hook runs once and the control does
  // not reappear looking hovered or pressed.
  if (!visible) hot_ = pushed_ = false;
  Changed();
}
void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled) hot_ = pushed_ = false;
  Changed();
}
void Control::SetBkImage(std::string path) { bk_image_ = std::move(path); Changed(); }
void Control::SetBkColor(uint32_t argb) { bk_color_ = argb; Changed(); }
void Control::SetNormalImage(std::string path) { images_.normal = std::move(path); Changed(); }
void Control::SetHotImage(std::string path) { images_.hot = std::move(path); Changed(); }
void Control::SetPushedImage(std::string path) { images_.pushed = std::move(path); Changed(); }
void Control::SetDisabledImage(std::string path) { images_.disabled = std::move(path); Changed(); }
void Control::SetSelectedImage(std::string path) { selected_image_ = std::move(path); Changed(); }
void Control::SetForeImage(std::string path) { fore_image_ = std::move(path); Changed(); }
void Control::SetPadding(Padding padding) { padding_ = padding; Changed(); }
void Control::SetTextPadding(Padding padding) { text_padding_ = padding; Changed(); }
void Control::SetSelected(bool selected) { selected_ = selected; Changed(); }
// The inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
// With 0 to 100, a value of 130 is stored as 100.
void Control::SetValue(int value) { value_ = std::clamp(value, min_, std::max(min_, max_)); Changed(); }
// An inverted range collapses onto its minimum: (50, 10) becomes 50 to 50, and a value of 20 moves
// to 50.
void Control::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  value_ = std::clamp(value_, min_, max_);
  Changed();
}
void Control::SetFixedSize(int width, int height) { width_ = width; height_ = height; Changed(); }
void Control::SetFloat(Rect pos) { float_ = true; float_pos_ = pos; Changed(); }
void Control::SetFont(int font) { font_ = font; Changed(); }
void Control::SetAlign(HAlign h, VAlign v) { halign_ = h; valign_ = v; Changed(); }
void Control::SetWordWrap(bool wrap) { word_wrap_ = wrap; Changed(); }
void Control::SetPathEllipsis(bool on) { path_ellipsis_ = on; Changed(); }
void Control::SetFocused(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  Changed();
}

void Control::SetMouseState(bool hot, bool pushed) {
  if (hot_ == hot && pushed_ == pushed) return;
  hot_ = hot;
  pushed_ = pushed;
  Changed();
}

// A selected option's picture wins even over the disabled one. A missing picture falls through:
// pressed without a pushed image shows the hot one if the control is also hot, otherwise the
// normal one.
const std::string& Control::CurrentImage() const {
  if (kind_ == ControlKind::kOption && selected_ && !selected_image_.empty()) return selected_image_;
  if (!enabled_ && !images_.disabled.empty()) return images_.disabled;
  if (enabled_ && pushed_ && !images_.pushed.empty()) return images_.pushed;
  if (enabled_ && hot_ && !images_.hot.empty()) return images_.hot;
  return images_.normal;
}

// Takes ownership of a non-null child. The returned pointer survives later additions, because the
// vector moves only the owning pointers. The hook is not called.
Control* Control::Add(std::unique_ptr<Control> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// The first match in tree order wins, so a duplicate name further on is unreachable from here.
Control* Control::Find(const std::string& name) {
  if (name_ == name) return this;
  for (auto& c : children_) {
    if (Control* found = c->Find(name)) return found;
  }
  return nullptr;
}

bool Control::IsShown() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

}  // namespace velmora::ui
