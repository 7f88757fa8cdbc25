#pragma once
// Where and how the keyboard's place is drawn, shared by the Cairo and GDI+
// painters so both platforms show the same frame: a solid ring two pixels
// wide, one pixel away from the control, in the skin's darkest text colour.
// The gap keeps the ring off the control's own picture (a blue button, a
// grey box), so what lies on either side of it is the card's light
// background; against that, and against the brand blue of a neighbouring
// control, the dark ring keeps well above 3:1. It is drawn after every
// control, so no neighbour paints over it.

#include <cstdint>
#include <functional>

#include "ui/toolkit/control.h"
#include "ui/toolkit/geometry.h"

namespace velmora::ui {

inline constexpr uint32_t kFocusFrameColor = 0xFF262626;  // 0xAARRGGBB
inline constexpr int kFocusFrameWidth = 2;
inline constexpr int kFocusFrameGap = 1;

// The outer edge of the ring drawn around a control at `r`.
inline Rect FocusFrameOuter(const Rect& r) {
  constexpr int out = kFocusFrameGap + kFocusFrameWidth;
  return {r.left - out, r.top - out, r.right + out, r.bottom + out};
}

// The ring as four filled bars (top, bottom, left, right), none overlapping.
inline void ForEachFocusFrameBar(const Rect& control, const std::function<void(const Rect&)>& fill) {
  const Rect o = FocusFrameOuter(control);
  constexpr int w = kFocusFrameWidth;
  fill({o.left, o.top, o.right, o.top + w});
  fill({o.left, o.bottom - w, o.right, o.bottom});
  fill({o.left, o.top + w, o.left + w, o.bottom - w});
  fill({o.right - w, o.top + w, o.right, o.bottom - w});
}

// The focused control of the tree when it is shown, else nullptr.
inline const Control* ShownFocusedControl(const Control& c) {
  if (!c.visible()) return nullptr;
  if (c.focused()) return &c;
  for (auto& child : c.children()) {
    if (const Control* found = ShownFocusedControl(*child)) return found;
  }
  return nullptr;
}

}  // namespace velmora::ui
