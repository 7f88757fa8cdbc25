#pragma once
// What assistive technology is told about a skinned window: one node for the
// window and one for each shown control that says something, with its role,
// name, states, value and default action. The window draws every control
// itself, so screen readers know only what this model tells the platform's
// bridge (ATK on GTK, MSAA on Win32); the bridges translate, they never look
// at the controls on their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/geometry.h"

namespace velmora::ui {

class Control;
class WindowBase;

enum class AccessibleRole { kWindow, kButton, kCheckBox, kLink, kProgressBar, kStaticText, kEdit };

// State bits of a node.
enum AccessibleState : uint32_t {
  kAccFocused = 1u << 0,
  kAccFocusable = 1u << 1,
  kAccChecked = 1u << 2,
  kAccDisabled = 1u << 3,
  kAccInvisible = 1u << 4,  // hidden, or inside a hidden card
  kAccDefault = 1u << 5,    // the button Enter presses
  kAccReadOnly = 1u << 6,   // the path box: changed only through 浏览
};

enum class AccessibleAction { kNone, kPress, kToggle, kJump };

struct AccessibleNode {
  const Control* control = nullptr;  // nullptr for the window itself
  AccessibleRole role = AccessibleRole::kWindow;
  std::wstring name;
  uint32_t states = 0;
  std::wstring value;  // "42%" for the progress bar, the folder for the path box
  // The progress bar's numbers, for the platforms' numeric value interfaces.
  int value_now = 0, value_min = 0, value_max = 0;
  AccessibleAction action = AccessibleAction::kNone;
  Rect bounds;  // client coordinates
  bool operator==(const AccessibleNode&) const = default;
};

AccessibleNode DescribeWindow(const WindowBase& window);
// nullopt for what says nothing: layouts, pictures, and the labels that name
// a check box (their text becomes the box's name).
std::optional<AccessibleNode> DescribeControl(const WindowBase& window, const Control& control);
// The nodes under the window, in reading (skin) order: every shown control
// that says something.
std::vector<AccessibleNode> AccessibleChildren(const WindowBase& window);

// The default action as a click would do it, run from the window's loop soon
// rather than now: a click may open a modal dialog, and the assistive
// technology that asked must get its answer first. False (and nothing
// queued) when the control has no action or is hidden or disabled; checked
// again when the click runs.
bool RequestDefaultAction(WindowBase& window, Control& control);

// One difference between two looks at the same window, in the order the
// bridges raise their events: removals, additions, names, values, states,
// and the focus last.
struct AccessibleChange {
  enum Kind { kRemoved, kAdded, kName, kValue, kState, kFocus };
  Kind kind;
  const Control* control;
  int index;             // in `before` for kRemoved, in `after` otherwise
  uint32_t changed = 0;  // kState: the bits that differ
};
std::vector<AccessibleChange> DiffAccessible(const std::vector<AccessibleNode>& before,
                                             const std::vector<AccessibleNode>& after);

// Plain words for tests and logs.
std::string_view RoleName(AccessibleRole role);
std::string_view ActionName(AccessibleAction action);  // "", "press", "toggle", "jump"
std::string StateNames(uint32_t states);                // "focusable checked", "" for none

}  // namespace velmora::ui
