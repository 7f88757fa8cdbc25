/*
 * Presents a window's controls to ATK as the children of one drawing area. The canvas points to a
 * Bridge, which keeps an ATK object per control and the list of nodes last reported. Questions
 * about a control are answered from a fresh description of it, so the objects cache nothing but
 * the name. Changes travel the other way: a notice from the window schedules one idle pass, which
 * compares the new list with the last and raises events for the differences. Nothing is raised
 * before the canvas's own ATK object is initialized, and detaching the canvas turns the control
 * objects defunct.
 */
#include <gtk/gtk-a11y.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "ui/toolkit/accessible.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/gtk_accessible.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {
namespace {

class Bridge;

// One control's ATK object. The progress bar adds AtkValue and the path box
// AtkText; the others are components with (at most) one action.
struct ControlAcc {
  // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent type.
  AtkObject parent;
  Bridge* bridge;  // nullptr once the window is gone (the object is defunct)
  Control* control;
  // Held by pointer because GObject allocates the instance as raw memory and runs no C++
  // constructors; control_acc_init makes the string and ControlFinalize deletes it.
  std::string* name;  // the last name handed out (ATK keeps the pointer)
};
struct ControlAccClass {
  AtkObjectClass parent_class;
};
// Adds no fields. ControlAcc comes first, so AsControl works on this type as well.
struct ProgressAcc {
  ControlAcc parent;
};
struct ProgressAccClass {
  ControlAccClass parent_class;
};
struct EditAcc {
  ControlAcc parent;
};
struct EditAccClass {
  ControlAccClass parent_class;
};

// The drawing area and its ATK object, the controls' parent.
struct Canvas {
  GtkDrawingArea parent;
  // Set by NewAccessibleCanvas and deleted by DetachAccessibleCanvas; null before and after, which
  // callers must check.
  Bridge* bridge;
};
struct CanvasClass {
  GtkDrawingAreaClass parent_class;
};
struct CanvasAcc {
  GtkWidgetAccessible parent;
};
struct CanvasAccClass {
  GtkWidgetAccessibleClass parent_class;
};

// G_DEFINE_TYPE defines these further down, but Bridge::ObjectFor needs the control types before
// that.
GType control_acc_get_type();
GType progress_acc_get_type();
GType edit_acc_get_type();
GType canvas_get_type();
GType canvas_acc_get_type();

// An unchecked cast. Interface pointers such as AtkAction* or AtkValue* may be passed too, since
// in GObject they point to the instance itself.
ControlAcc* AsControl(gpointer p) { return static_cast<ControlAcc*>(p); }

// Ties a window to its canvas. It owns one reference to each control object and none to the window
// or the canvas, so it must go before the window does.
class Bridge {
 public:
  Bridge(WindowBase& window, GtkWidget* canvas) : window_(window), canvas_(canvas) {}

  ~Bridge() {
    // A pending idle call would otherwise run with a pointer to the deleted bridge.
    if (idle_) g_source_remove(idle_);
    for (auto& [control, object] : objects_) {
      // ATK clients may hold references and keep the object alive after this. Both pointers are
      // cleared before the notice goes out, so a listener that asks back already gets the defunct
      // answers.
      AsControl(object)->bridge = nullptr;
      AsControl(object)->control = nullptr;
      atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
      g_object_unref(object);
    }
  }

  WindowBase& window() { return window_; }

  // The canvas's ATK object exists: from now on changes are told.
  void Activate(AtkObject* canvas_acc) {
    canvas_acc_ = canvas_acc;
    // The starting point for the first comparison: controls already present are not announced as
    // added.
    last_ = AccessibleChildren(window_);
    NameTheWindow();
  }

  void Changed() {
    // Any number of changes before the loop is idle share one refresh. Earlier changes need none,
    // as Activate takes the list as it stands.
    if (canvas_acc_ && !idle_) idle_ = g_idle_add(OnIdle, this);
  }

  // Makes the object on first demand, whether a client asks for the child or an event needs it,
  // and returns the same one from then on. The pointer is borrowed: the map holds the reference,
  // so a caller that hands it out must add its own.
  AtkObject* ObjectFor(const Control* control) {
    auto it = objects_.find(control);
    if (it != objects_.end()) return it->second;
    GType type = control_acc_get_type();
    // The type fixes which interfaces a client sees, so it is chosen once, from the control's
    // kind.
    if (control->kind() == ControlKind::kProgress) type = progress_acc_get_type();
    else if (control->kind() == ControlKind::kEdit) type = edit_acc_get_type();
    AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
    AsControl(object)->bridge = this;
    AsControl(object)->control = const_cast<Control*>(control);
    atk_object_initialize(object, nullptr);
    atk_object_set_parent(object, canvas_acc_);
    objects_[control] = object;
    return object;
  }

 private:
  static gboolean OnIdle(gpointer self) {
    auto* b = static_cast<Bridge*>(self);
    // Cleared first: the source ends with this call, so the destructor must not remove it, and a
    // change that arrives during Refresh can schedule another pass.
    b->idle_ = 0;
    b->Refresh();
    return G_SOURCE_REMOVE;
  }

  void NameTheWindow() {
    GtkWidget* top = gtk_widget_get_toplevel(canvas_);
    if (!top) return;
    const std::string name = platform::WideToUtf8(DescribeWindow(window_).name);
    AtkObject* frame = gtk_widget_get_accessible(top);
    const char* now = atk_object_get_name(frame);
    // Set only when it differs, so that a refresh does not announce an unchanged name again.
    if (!now || name != now) atk_object_set_name(frame, name.c_str());
  }

  void Refresh() {
    NameTheWindow();
    std::vector<AccessibleNode> now = AccessibleChildren(window_);
    // `last_` must still be the old list here, and the changes index into `now`, so `now` is moved
    // only after the events are raised.
    for (const AccessibleChange& change : DiffAccessible(last_, now)) Raise(change, now);
    // The focus left every control (its card was hidden).
    bool any_focused = false;
    for (const AccessibleNode& n : now) any_focused |= (n.states & kAccFocused) != 0;
    // A focus that moves to another control comes as a kFocus change; this covers the case where
    // no control has it any more.
    if (!any_focused && focused_) {
      atk_object_notify_state_change(focused_, ATK_STATE_FOCUSED, FALSE);
      focused_ = nullptr;
    }
    last_ = std::move(now);
  }

  void Raise(const AccessibleChange& c, const std::vector<AccessibleNode>& now) {
    AtkObject* object = ObjectFor(c.control);
    switch (c.kind) {
      // The object stays in the map after removal, so a control that is listed again comes back as
      // the same object.
      case AccessibleChange::kRemoved:
        g_signal_emit_by_name(canvas_acc_, "children-changed::remove", c.index, object);
        break;
      case AccessibleChange::kAdded:
        g_signal_emit_by_name(canvas_acc_, "children-changed::add", c.index, object);
        break;
      case AccessibleChange::kName: g_object_notify(G_OBJECT(object), "accessible-name"); break;
      case AccessibleChange::kValue: {
        const AccessibleNode& n = now[c.index];
        if (n.role == AccessibleRole::kProgressBar) {
          const std::string text = platform::WideToUtf8(n.value);
          // Sends the signal with number and text, and also the older property notification for
          // clients that listen to that.
          g_signal_emit_by_name(object, "value-changed", double(n.value_now), text.c_str());
          g_object_notify(G_OBJECT(object), "accessible-value");
        } else if (n.role == AccessibleRole::kEdit) {
          // The folder is replaced whole.
          g_signal_emit_by_name(object, "text-remove", 0, 0, "");
          const std::string text = platform::WideToUtf8(n.value);
          // ATK counts text in characters, not bytes: 安装 takes six bytes in UTF-8 but has a length
          // of 2.
          g_signal_emit_by_name(object, "text-insert", 0, int(g_utf8_strlen(text.c_str(), -1)), text.c_str());
        }
        break;
      }
      case AccessibleChange::kState: {
        const uint32_t s = now[c.index].states;
        // `when_set` is the ATK state's value while our bit is set, as some bits mean the
        // opposite. If kAccDisabled has just been set, (true == false) reports ENABLED as FALSE;
        // once it is cleared, (false == false) reports TRUE.
        auto tell = [&](uint32_t bit, AtkStateType type, bool when_set) {
          if (c.changed & bit) atk_object_notify_state_change(object, type, ((s & bit) != 0) == when_set);
        };
        tell(kAccChecked, ATK_STATE_CHECKED, true);
        tell(kAccDisabled, ATK_STATE_ENABLED, false);
        tell(kAccDisabled, ATK_STATE_SENSITIVE, false);
        tell(kAccInvisible, ATK_STATE_VISIBLE, false);
        tell(kAccInvisible, ATK_STATE_SHOWING, false);
        tell(kAccFocusable, ATK_STATE_FOCUSABLE, true);
        tell(kAccDefault, ATK_STATE_DEFAULT, true);
        break;
      }
      case AccessibleChange::kFocus:
        // The old holder loses the focus before the new one gains it, so listeners do not see two
        // focused controls.
        if (focused_ && focused_ != object) atk_object_notify_state_change(focused_, ATK_STATE_FOCUSED, FALSE);
        focused_ = object;
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
        break;
    }
  }

  WindowBase& window_;
  GtkWidget* canvas_;
  // Null until Activate, which also serves as the sign that nobody is listening yet.
  AtkObject* canvas_acc_ = nullptr;
  // Borrowed; valid because the objects in `objects_` are released only by the destructor.
  AtkObject* focused_ = nullptr;
  std::vector<AccessibleNode> last_;
  std::map<const Control*, AtkObject*> objects_;
  // The pending idle source, or 0 when none is scheduled.
  guint idle_ = 0;
};

// The current description of a control object's control, or nothing once the object is defunct.
// Callers must have an answer for both cases.
std::optional<AccessibleNode> NodeOf(gpointer object) {
  ControlAcc* a = AsControl(object);
  if (!a->bridge || !a->control) return std::nullopt;
  return DescribeControl(a->bridge->window(), *a->control);
}

// ---- the control objects

const gchar* ControlGetName(AtkObject* object) {
  ControlAcc* a = AsControl(object);
  // Stored in the object because the caller gets a bare pointer, which holds until the next call
  // replaces the name. A defunct object keeps giving its last name.
  if (auto node = NodeOf(object)) *a->name = platform::WideToUtf8(node->name);
  return a->name->c_str();
}

AtkRole ControlGetRole(AtkObject* object) {
  auto node = NodeOf(object);
  if (!node) return ATK_ROLE_UNKNOWN;
  switch (node->role) {
    case AccessibleRole::kButton: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::kCheckBox: return ATK_ROLE_CHECK_BOX;
    case AccessibleRole::kLink: return ATK_ROLE_LINK;
    case AccessibleRole::kProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case AccessibleRole::kStaticText: return ATK_ROLE_STATIC;
    case AccessibleRole::kEdit: return ATK_ROLE_ENTRY;
    case AccessibleRole::kWindow: return ATK_ROLE_FRAME;
  }
  return ATK_ROLE_UNKNOWN;
}

AtkStateSet* ControlRefStateSet(AtkObject* object) {
  // The caller receives the reference to this new set.
  AtkStateSet* set = atk_state_set_new();
  auto node = NodeOf(object);
  if (!node) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  const uint32_t s = node->states;
  // Our flags name the exceptions (disabled, invisible) while ATK names the normal state, so these
  // are added when the flag is absent.
  if (!(s & kAccDisabled)) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (!(s & kAccInvisible)) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  if (s & kAccFocusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (s & kAccFocused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (s & kAccChecked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  if (s & kAccDefault) atk_state_set_add_state(set, ATK_STATE_DEFAULT);
  if (s & kAccReadOnly) atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
  // Follows from the role and not from a flag, so an unchecked box has it too.
  if (node->role == AccessibleRole::kCheckBox) atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
  return set;
}

gint ControlIndexInParent(AtkObject* object) {
  ControlAcc* a = AsControl(object);
  if (!a->bridge) return -1;
  // Looked up anew, since the position shifts as controls come and go; a control that is not
  // listed now gives -1.
  const std::vector<AccessibleNode> children = AccessibleChildren(a->bridge->window());
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].control == a->control) return static_cast<gint>(i);
  }
  return -1;
}

void ControlFinalize(GObject* object);

static void control_acc_init(ControlAcc* a) { a->name = new std::string; }

static void control_acc_class_init(ControlAccClass* k);
static void control_acc_component_init(AtkComponentIface* iface);
static void control_acc_action_init(AtkActionIface* iface);

// Also defines control_acc_parent_class, which is why ControlFinalize can only be written out
// below it.
G_DEFINE_TYPE_WITH_CODE(ControlAcc, control_acc, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, control_acc_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, control_acc_action_init))

void ControlFinalize(GObject* object) {
  delete AsControl(object)->name;
  // Last, because the parent's finalize takes the rest of the instance down.
  G_OBJECT_CLASS(control_acc_parent_class)->finalize(object);
}

// The progress and edit types derive from this class and inherit these functions, finalize
// included.
static void control_acc_class_init(ControlAccClass* k) {
  G_OBJECT_CLASS(k)->finalize = ControlFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(k);
  atk->get_name = ControlGetName;
  atk->get_role = ControlGetRole;
  atk->ref_state_set = ControlRefStateSet;
  atk->get_index_in_parent = ControlIndexInParent;
}

// Client coordinates are the canvas's (it fills the window); the screen's
// add the canvas's origin.
void ControlGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
  *x = *y = *width = *height = -1;
  // A defunct or invisible control has no place on the screen and keeps the -1 in all four values.
  auto node = NodeOf(component);
  if (!node || (node->states & kAccInvisible)) return;
  int ox = 0, oy = 0;
  // With the canvas at (300, 200) on the screen, a control whose left is 10 gets x = 310; for
  // other coordinate types it stays 10. If the parent, its widget or the GDK window is absent, the
  // offset stays 0.
  if (type == ATK_XY_SCREEN) {
    AtkObject* parent = atk_object_get_parent(ATK_OBJECT(component));
    GtkWidget* widget = parent ? gtk_accessible_get_widget(GTK_ACCESSIBLE(parent)) : nullptr;
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (gdk) gdk_window_get_origin(gdk, &ox, &oy);
  }
  *x = node->bounds.left + ox;
  *y = node->bounds.top + oy;
  *width = node->bounds.width();
  *height = node->bounds.height();
}

static void control_acc_component_init(AtkComponentIface* iface) { iface->get_extents = ControlGetExtents; }

gint ActionCount(AtkAction* action) {
  auto node = NodeOf(action);
  // A control has one action or none, so 0 is the only valid index in the two functions below.
  return node && node->action != AccessibleAction::kNone ? 1 : 0;
}

const gchar* ActionNameOf(AtkAction* action, gint i) {
  auto node = NodeOf(action);
  if (!node || i != 0) return nullptr;
  return ActionName(node->action).data();  // the names are literals
}

gboolean ActionDo(AtkAction* action, gint i) {
  ControlAcc* a = AsControl(action);
  // Tests the pointers directly as it needs the control itself, not a description; the caller is
  // told what RequestDefaultAction returns.
  if (i != 0 || !a->bridge || !a->control) return FALSE;
  return RequestDefaultAction(a->bridge->window(), *a->control);
}

static void control_acc_action_init(AtkActionIface* iface) {
  iface->get_n_actions = ActionCount;
  iface->get_name = ActionNameOf;
  iface->do_action = ActionDo;
}

// ---- the progress bar's value

void ValueAndText(AtkValue* value, gdouble* now, gchar** text) {
  auto node = NodeOf(value);
  *now = node ? node->value_now : 0;
  // `text` may be null when the caller wants the number alone; otherwise it gets a copy that it
  // must free.
  if (text) *text = g_strdup(node ? platform::WideToUtf8(node->value).c_str() : "");
}

AtkRange* ValueRange(AtkValue* value) {
  auto node = NodeOf(value);
  // A new range that belongs to the caller, or null for a defunct object.
  return node ? atk_range_new(node->value_min, node->value_max, nullptr) : nullptr;
}

void SetDouble(GValue* out, double v) {
  // `out` must come in zeroed, as g_value_init requires; it leaves holding a double.
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, v);
}

// The older calls, still what some clients ask.
void ValueCurrent(AtkValue* value, GValue* out) {
  auto node = NodeOf(value);
  SetDouble(out, node ? node->value_now : 0);
}
void ValueMinimum(AtkValue* value, GValue* out) {
  auto node = NodeOf(value);
  SetDouble(out, node ? node->value_min : 0);
}
void ValueMaximum(AtkValue* value, GValue* out) {
  auto node = NodeOf(value);
  SetDouble(out, node ? node->value_max : 0);
}

static void progress_acc_value_init(AtkValueIface* iface) {
  iface->get_value_and_text = ValueAndText;
  iface->get_range = ValueRange;
  iface->get_current_value = ValueCurrent;
  iface->get_minimum_value = ValueMinimum;
  iface->get_maximum_value = ValueMaximum;
}

// Nothing to set up: GObject runs control_acc_init first for a derived object, so the name already
// exists.
static void progress_acc_init(ProgressAcc*) {}
static void progress_acc_class_init(ProgressAccClass*) {}

G_DEFINE_TYPE_WITH_CODE(ProgressAcc, progress_acc, control_acc_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, progress_acc_value_init))

// ---- the path box's text

std::string EditText(gpointer text) {
  auto node = NodeOf(text);
  return node ? platform::WideToUtf8(node->value) : std::string();
}

gchar* TextGet(AtkText* text, gint start, gint end) {
  const std::string s = EditText(text);
  const glong length = g_utf8_strlen(s.c_str(), -1);
  // A negative end means up to the end of the text. With five characters, start 3 and end -1 give
  // characters 3 and 4; start 9 and end 2 are pulled together to 2 and give an empty string. The
  // caller frees the result.
  if (end < 0 || end > length) end = static_cast<gint>(length);
  if (start < 0) start = 0;
  if (start > end) start = end;
  return g_utf8_substring(s.c_str(), start, end);
}

gint TextCount(AtkText* text) { return static_cast<gint>(g_utf8_strlen(EditText(text).c_str(), -1)); }

gunichar TextCharAt(AtkText* text, gint offset) {
  const std::string s = EditText(text);
  if (offset < 0 || offset >= g_utf8_strlen(s.c_str(), -1)) return 0;
  // The offset counts characters, so the pointer is found by walking the UTF-8 text rather than by
  // adding bytes.
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}

gint TextCaret(AtkText*) { return 0; }

static void edit_acc_text_init(AtkTextIface* iface) {
  iface->get_text = TextGet;
  iface->get_character_count = TextCount;
  iface->get_character_at_offset = TextCharAt;
  iface->get_caret_offset = TextCaret;
}

static void edit_acc_init(EditAcc*) {}
static void edit_acc_class_init(EditAccClass*) {}

G_DEFINE_TYPE_WITH_CODE(EditAcc, edit_acc, control_acc_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, edit_acc_text_init))

// ---- the canvas

Bridge* BridgeOf(AtkObject* canvas_acc) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(canvas_acc));
  // Null in two cases: the widget was destroyed while a client still holds its ATK object, or the
  // canvas was detached. The canvas then has no children.
  return widget ? reinterpret_cast<Canvas*>(widget)->bridge : nullptr;
}

gint CanvasChildCount(AtkObject* object) {
  Bridge* b = BridgeOf(object);
  return b ? static_cast<gint>(AccessibleChildren(b->window()).size()) : 0;
}

AtkObject* CanvasRefChild(AtkObject* object, gint i) {
  Bridge* b = BridgeOf(object);
  if (!b || i < 0) return nullptr;
  const std::vector<AccessibleNode> children = AccessibleChildren(b->window());
  if (static_cast<size_t>(i) >= children.size()) return nullptr;
  // The caller gets a reference of its own besides the one the bridge keeps, so its release does
  // not destroy the bridge's object.
  return ATK_OBJECT(g_object_ref(b->ObjectFor(children[i].control)));
}

static void canvas_acc_init(CanvasAcc*) {}
static void canvas_acc_class_init(CanvasAccClass* k);
G_DEFINE_TYPE(CanvasAcc, canvas_acc, GTK_TYPE_WIDGET_ACCESSIBLE)
void CanvasAccInitialize(AtkObject* object, gpointer data) {
  // The parent class sets the object up first. `data` is the widget the object speaks for, hence
  // the cast to Canvas below.
  ATK_OBJECT_CLASS(canvas_acc_parent_class)->initialize(object, data);
  object->role = ATK_ROLE_PANEL;
  if (Bridge* b = reinterpret_cast<Canvas*>(data)->bridge) b->Activate(object);
}

static void canvas_acc_class_init(CanvasAccClass* k) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(k);
  atk->initialize = CanvasAccInitialize;
  atk->get_n_children = CanvasChildCount;
  atk->ref_child = CanvasRefChild;
}

// Runs inside g_object_new, before NewAccessibleCanvas has a bridge to put here.
static void canvas_init(Canvas* c) { c->bridge = nullptr; }
static void canvas_class_init(CanvasClass* k);
// The class names CanvasAcc as its accessible type, so GTK creates that object when the canvas's
// accessible is first asked for, and the bridge is activated then.
G_DEFINE_TYPE(Canvas, canvas, GTK_TYPE_DRAWING_AREA)
static void canvas_class_init(CanvasClass* k) { gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(k), canvas_acc_get_type()); }

}  // namespace

GtkWidget* NewAccessibleCanvas(WindowBase& window) {
  // As with other new GTK widgets the reference is floating, and the container it is added to
  // takes it over.
  GtkWidget* widget = GTK_WIDGET(g_object_new(canvas_get_type(), nullptr));
  reinterpret_cast<Canvas*>(widget)->bridge = new Bridge(window, widget);
  return widget;
}

void AccessibleCanvasChanged(GtkWidget* canvas) {
  if (Bridge* b = reinterpret_cast<Canvas*>(canvas)->bridge) b->Changed();
}

void DetachAccessibleCanvas(GtkWidget* canvas) {
  auto* c = reinterpret_cast<Canvas*>(canvas);
  delete c->bridge;
  // Later calls, from the window or from ATK clients, then find no bridge and do nothing;
  // detaching twice is harmless as well.
  c->bridge = nullptr;
}

}  // namespace velmora::ui
