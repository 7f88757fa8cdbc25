#pragma once
// Places a control tree into a client rectangle: vertical and horizontal
// layouts stack their visible children with their paddings; a child without a
// fixed size along the stacking direction shares what the fixed ones leave;
// across it, a child without a fixed size fills the parent less its padding.
// Floating children sit at their position relative to the parent.

#include "ui/toolkit/control.h"

namespace velmora::ui {

void LayOut(Control& root, Rect client);

// The topmost visible, enabled, interactive control at (x, y), or nullptr.
Control* HitTest(Control& root, int x, int y);

}  // namespace velmora::ui
