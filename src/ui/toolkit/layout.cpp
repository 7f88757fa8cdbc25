/*
 * Turns a control tree into rectangles in one top-down pass, then finds a control by point from
 * those rectangles. LayOut fixes the root's rectangle and hands over to a recursive helper, which
 * measures a parent's children, divides what is left among the flexible ones and places each
 * before descending into it. HitTest reads the stored rectangles, so a layout has to run first.
 */
#include "ui/toolkit/layout.h"

#include <algorithm>

namespace velmora::ui {
namespace {

void LayOutChildren(Control& parent) {
  const Rect area = parent.rect();
  const bool vertical = parent.kind() != ControlKind::kHorizontal;
  // Non-layout parents (an edit with a floating button) only place floats.
  const bool stacks = parent.IsLayout();

  int fixed_total = 0, flexible = 0;
  for (auto& c : parent.children()) {
    if (!c->visible() || c->is_float()) continue;
    const Padding& p = c->padding();
    int extent = vertical ? c->fixed_height() : c->fixed_width();
    fixed_total += vertical ? p.top + p.bottom : p.left + p.right;
    if (extent > 0) fixed_total += extent;
    else ++flexible;
  }
  const int space = (vertical ? area.height() : area.width()) - fixed_total;
  // A column 300 high with one child fixed at 100 and two flexible ones, no paddings, gives 200 /
  // 2 = 100 each. A division remainder stays unused at the end, and when the fixed children
  // overflow the share is 0 rather than negative.
  const int share = flexible > 0 ? std::max(0, space) / flexible : 0;

  int cursor = vertical ? area.top : area.left;
  for (auto& c : parent.children()) {
    // A hidden child keeps its old rectangle, as does its subtree, so showing it calls for a new
    // layout.
    if (!c->visible()) continue;
    Rect r;
    if (c->is_float()) {
      const Rect& f = c->float_pos();
      r = {area.left + f.left, area.top + f.top, area.left + f.right, area.top + f.bottom};
    } else if (!stacks) {
      r = {area.left + c->padding().left, area.top + c->padding().top, area.right - c->padding().right,
           area.bottom - c->padding().bottom};
    } else {
      const Padding& p = c->padding();
      if (vertical) {
        int h = c->fixed_height() > 0 ? c->fixed_height() : share;
        int w = c->fixed_width() > 0 ? c->fixed_width() : area.width() - p.left - p.right;
        int top = cursor + p.top;
        r = {area.left + p.left, top, area.left + p.left + w, top + h};
        cursor = top + h + p.bottom;
      } else {
        int w = c->fixed_width() > 0 ? c->fixed_width() : share;
        int h = c->fixed_height() > 0 ? c->fixed_height() : area.height() - p.top - p.bottom;
        int left = cursor + p.left;
        r = {left, area.top + p.top, left + w, area.top + p.top + h};
        cursor = left + w + p.right;
      }
    }
    c->set_rect(r);
    LayOutChildren(*c);
  }
}

}  // namespace

void LayOut(Control& root, Rect client) {
  const Padding& p = root.padding();
  root.set_rect({client.left + p.left, client.top + p.top, client.right - p.right, client.bottom - p.bottom});
  LayOutChildren(root);
}

Control* HitTest(Control& root, int x, int y) {
  // Floating children may stick out of their parent, so a miss on the parent
  // still looks at its children.
  if (!root.visible()) return nullptr;
  // Later children are drawn on top, so search them first.
  for (auto it = root.children().rbegin(); it != root.children().rend(); ++it) {
    // The child's own state decides here: a disabled or non-interactive parent does not block its
    // children.
    if (Control* hit = HitTest(**it, x, y)) return hit;
  }
  if (root.IsInteractive() && root.enabled() && root.rect().Contains(x, y)) return &root;
  return nullptr;
}

}  // namespace velmora::ui
