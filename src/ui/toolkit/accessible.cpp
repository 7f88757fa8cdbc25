/*
 * Builds a flat description of a window's controls and compares two such descriptions to find what
 * changed. AccessibleChildren walks the control tree and asks DescribeControl about each visible
 * control; RoleOf decides first whether a control is described at all, and the role then selects
 * its value and action. DiffAccessible matches nodes by control pointer, using it purely as an
 * identity. Requests come back through RequestDefaultAction, which describes the control afresh
 * before it queues a click and again before the click runs.
 */
#include "ui/toolkit/accessible.h"

#include <algorithm>

#include "platform/text.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {
namespace {

// The label whose clicks go to `option`, searched in the whole window.
const Control* LabelFor(const Control& root, const std::string& option) {
  // Without this, an unnamed option would match the first control that has text but labels
  // nothing, since both names are empty.
  if (option.empty()) return nullptr;
  if (root.label_for() == option && !root.text().empty()) return &root;
  for (const auto& child : root.children()) {
    // The search is depth first, so the earliest label with text wins when several name the same
    // option.
    if (const Control* found = LabelFor(*child, option)) return found;
  }
  return nullptr;
}

// A button drawn as bare coloured text (用户协议, 自定义安装, 问题反馈) reads as
// a link; one with a picture behind it is a button.
bool LooksLikeLink(const Control& c) {
  return !c.text().empty() && c.images().normal.empty() && c.bk_image().empty();
}

// nullopt here leaves the control out of the node list, though Collect still visits its children.
std::optional<AccessibleRole> RoleOf(const Control& c) {
  switch (c.kind()) {
    case ControlKind::kButton: return LooksLikeLink(c) ? AccessibleRole::kLink : AccessibleRole::kButton;
    case ControlKind::kOption: return AccessibleRole::kCheckBox;
    case ControlKind::kEdit: return AccessibleRole::kEdit;
    case ControlKind::kProgress: return AccessibleRole::kProgressBar;
    case ControlKind::kLabel:
      // A picture says nothing; a check box's label is read as the box's name.
      if (c.text().empty() || !c.label_for().empty()) return std::nullopt;
      return AccessibleRole::kStaticText;
    default: return std::nullopt;
  }
}

void Collect(const WindowBase& window, const Control& c, std::vector<AccessibleNode>& out) {
  // A hidden control ends the walk for its whole subtree, so children that are themselves visible
  // are left out with it.
  if (!c.visible()) return;
  if (auto node = DescribeControl(window, c)) out.push_back(std::move(*node));
  for (const auto& child : c.children()) Collect(window, *child, out);
}

}  // namespace

AccessibleNode DescribeWindow(const WindowBase& window) {
  AccessibleNode node;
  node.role = AccessibleRole::kWindow;
  const WindowSkin& skin = window.skin();
  if (!skin.accessible_title.empty() && window.root()) {
    // The title control names the window only when it has text; otherwise the skin's fixed name
    // and then the window's own title are tried.
    if (const Control* title = window.root()->Find(skin.accessible_title)) node.name = title->text();
  }
  if (node.name.empty()) node.name = skin.accessible_name;
  if (node.name.empty()) node.name = platform::Utf8ToWide(window.title());
  if (window.closed()) node.states |= kAccInvisible;
  node.bounds = {0, 0, window.client_size().width, window.client_size().height};
  return node;
}

std::optional<AccessibleNode> DescribeControl(const WindowBase& window, const Control& c) {
  const std::optional<AccessibleRole> role = RoleOf(c);
  if (!role) return std::nullopt;
  AccessibleNode node;
  node.control = &c;
  node.role = *role;
  node.bounds = c.rect();
  // A name the skin gives wins: the path box's text is its value, not its name.
  node.name = c.accessible_name();
  // A check box takes its name from the label pointing at it. Without a match, its own text is
  // used below.
  if (node.name.empty() && c.kind() == ControlKind::kOption && window.root()) {
    if (const Control* label = LabelFor(*window.root(), c.name())) node.name = label->text();
  }
  // An edit without a skin name stays unnamed, since its text is already reported as the value.
  if (node.name.empty() && c.kind() != ControlKind::kEdit) node.name = c.text();

  if (c.focused()) node.states |= kAccFocused;
  // The focusable bit means reachable now: a disabled or hidden control loses it, so enabling a
  // shown button flips both the disabled and the focusable bit.
  if (c.IsFocusable() && c.enabled() && c.IsShown()) node.states |= kAccFocusable;
  if (c.kind() == ControlKind::kOption && c.selected()) node.states |= kAccChecked;
  if (!c.enabled()) node.states |= kAccDisabled;
  if (!c.IsShown()) node.states |= kAccInvisible;
  if (c.is_default()) node.states |= kAccDefault;
  if (c.kind() == ControlKind::kEdit) node.states |= kAccReadOnly;

  // Follows the role alone, so a disabled button still lists its action; RequestDefaultAction is
  // what refuses it.
  switch (*role) {
    case AccessibleRole::kButton: node.action = AccessibleAction::kPress; break;
    case AccessibleRole::kLink: node.action = AccessibleAction::kJump; break;
    case AccessibleRole::kCheckBox: node.action = AccessibleAction::kToggle; break;
    case AccessibleRole::kEdit: node.value = c.text(); break;
    case AccessibleRole::kProgressBar: {
      node.value_now = c.value();
      node.value_min = c.min_value();
      node.value_max = c.max_value();
      const int span = c.max_value() - c.min_value();
      // Integer division drops the fraction: 2 in 0..3 gives 200 / 3 = 66. An empty or reversed
      // range gives 0 and avoids dividing by zero.
      const int percent = span > 0 ? (c.value() - c.min_value()) * 100 / span : 0;
      node.value = std::to_wstring(percent) + L"%";
      break;
    }
    default: break;
  }
  return node;
}

std::vector<AccessibleNode> AccessibleChildren(const WindowBase& window) {
  std::vector<AccessibleNode> out;
  if (window.root()) Collect(window, *window.root(), out);
  return out;
}

bool RequestDefaultAction(WindowBase& window, Control& control) {
  // Captures references to the window and control themselves, not to locals, so a copy can still
  // run in the posted callback after this function has returned.
  auto usable = [&window, &control] {
    const std::optional<AccessibleNode> node = DescribeControl(window, control);
    return node && node->action != AccessibleAction::kNone && control.IsShown() && control.enabled() &&
           !window.closed();
  };
  if (!usable()) return false;
  // The window outlives its controls' pointers; PostToUi drops the work
  // once the window is gone.
  window.PostToUi([&window, &control, usable] {
    if (usable()) window.Click(&control);
  });
  return true;
}

std::vector<AccessibleChange> DiffAccessible(const std::vector<AccessibleNode>& before,
                                             const std::vector<AccessibleNode>& after) {
  auto index_in = [](const std::vector<AccessibleNode>& list, const Control* c) {
    auto it = std::find_if(list.begin(), list.end(), [c](const AccessibleNode& n) { return n.control == c; });
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
  };
  std::vector<AccessibleChange> removed, added, names, values, states, focus;
  // Removals from the end, so each index is still right when it is raised.
  for (int i = static_cast<int>(before.size()) - 1; i >= 0; --i) {
    if (index_in(after, before[i].control) < 0) removed.push_back({AccessibleChange::kRemoved, before[i].control, i});
  }
  for (int i = 0; i < static_cast<int>(after.size()); ++i) {
    const AccessibleNode& now = after[i];
    const int was_at = index_in(before, now.control);
    if (was_at < 0) {
      added.push_back({AccessibleChange::kAdded, now.control, i});
      // A control that appears already focused has no earlier node to compare with, so its focus
      // is reported here.
      if (now.states & kAccFocused) focus.push_back({AccessibleChange::kFocus, now.control, i});
      continue;
    }
    const AccessibleNode& was = before[was_at];
    if (was.name != now.name) names.push_back({AccessibleChange::kName, now.control, i});
    // On a wide range the percentage can stand still while the number moves, 421 and 422 of 1000
    // both giving 42%, so both are compared.
    if (was.value != now.value || was.value_now != now.value_now) {
      values.push_back({AccessibleChange::kValue, now.control, i});
    }
    // XOR leaves the bits that differ. Focus is masked out because it has its own change kind,
    // raised only for the control that gains it.
    if (const uint32_t changed = (was.states ^ now.states) & ~kAccFocused) {
      states.push_back({AccessibleChange::kState, now.control, i, changed});
    }
    if ((now.states & kAccFocused) && !(was.states & kAccFocused)) {
      focus.push_back({AccessibleChange::kFocus, now.control, i});
    }
  }
  std::vector<AccessibleChange> out;
  for (auto* part : {&removed, &added, &names, &values, &states, &focus}) out.insert(out.end(), part->begin(), part->end());
  return out;
}

std::string_view RoleName(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::kWindow: return "window";
    case AccessibleRole::kButton: return "button";
    case AccessibleRole::kCheckBox: return "check box";
    case AccessibleRole::kLink: return "link";
    case AccessibleRole::kProgressBar: return "progress bar";
    case AccessibleRole::kStaticText: return "static text";
    case AccessibleRole::kEdit: return "edit";
  }
  return "";
}

std::string_view ActionName(AccessibleAction action) {
  switch (action) {
    case AccessibleAction::kNone: return "";
    case AccessibleAction::kPress: return "press";
    case AccessibleAction::kToggle: return "toggle";
    case AccessibleAction::kJump: return "jump";
  }
  return "";
}

std::string StateNames(uint32_t states) {
  static constexpr std::pair<uint32_t, const char*> kNames[] = {
      {kAccFocused, "focused"},   {kAccFocusable, "focusable"}, {kAccChecked, "checked"},
      {kAccDisabled, "disabled"}, {kAccInvisible, "invisible"}, {kAccDefault, "default"},
      {kAccReadOnly, "read-only"}};
  std::string out;
  // Words come out in table order, so kAccChecked | kAccFocused gives "focused checked" however
  // the bits were combined.
  for (const auto& [bit, name] : kNames) {
    if (!(states & bit)) continue;
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out;
}

}  // namespace velmora::ui
