/*
 * Answers accessibility queries about a window's client area and raises WinEvents when its
 * controls change. The bridge makes one COM object on the first request for the client area and
 * hands out references to it. Queries look children up in a node list built anew from the window,
 * so a child id is a position in the present list, not a lasting identity. Refresh compares such a
 * list with the one kept from the last look. When the bridge goes, it detaches the object, which
 * may live on in a client's hands.
 */
#include "ui/toolkit/msaa_accessible.h"

#include <oleacc.h>

#include <optional>
#include <string>

#include "ui/toolkit/control.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {

// The client area's IAccessible. Clients may keep it after the window is
// gone: then every call answers that the object is disconnected.
class WindowAccessible final : public IAccessible {
 public:
  WindowAccessible(WindowBase* window, HWND hwnd, std::function<POINT()> origin)
      : window_(window), hwnd_(hwnd), origin_(std::move(origin)) {}

  // The null pointer is the only sign that the window is gone, so a method has to test window_,
  // directly or through Find, before using it.
  void Detach() { window_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      // By COM rules the caller owns a reference to the pointer it receives and releases it later.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: no type information; clients call the methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (!window_) return CO_E_OBJNOTCONNECTED;
    // The client area's parent is the window's own accessible object, which the system supplies
    // under OBJID_WINDOW.
    return AccessibleObjectFromWindow(hwnd_, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                      reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    if (!window_) return CO_E_OBJNOTCONNECTED;
    *count = static_cast<long>(AccessibleChildren(*window_).size());
    return S_OK;
  }
  // The controls are simple elements: their parent answers for them.
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lookup l = Find(child);
    if (l.hr != S_OK) return l.hr;
    // S_FALSE with a null pointer tells the client that the id is valid but has no object of its
    // own. CHILDID_SELF leaves the node empty and is refused, since the window is not its own
    // child.
    return l.node ? S_FALSE : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return Text(child, name, [](const AccessibleNode& n) { return n.name; });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return Text(child, value, [](const AccessibleNode& n) { return n.value; });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* out) override { return Nothing(out); }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_POINTER;
    VariantInit(role);
    Lookup l = Find(child);
    if (l.hr != S_OK) return l.hr;
    role->vt = VT_I4;
    role->lVal = l.node ? RoleOf(l.node->role) : ROLE_SYSTEM_CLIENT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (!state) return E_POINTER;
    VariantInit(state);
    Lookup l = Find(child);
    if (l.hr != S_OK) return l.hr;
    state->vt = VT_I4;
    // The window itself has no node here, so its state comes from the keyboard focus of the HWND.
    // GetFocus sees only windows of the calling thread's message queue.
    state->lVal = l.node ? StateOf(l.node->states) : STATE_SYSTEM_FOCUSABLE | (GetFocus() == hwnd_ ? STATE_SYSTEM_FOCUSED : 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override { return Nothing(out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override { return Nothing(out); }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    VariantInit(focus);
    if (!window_) return CO_E_OBJNOTCONNECTED;
    // A focused control wins over the window. Only when no node is focused does the HWND's own
    // focus count, and without that the answer stays VT_EMPTY with S_FALSE.
    const auto nodes = AccessibleChildren(*window_);
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].states & kAccFocused) {
        focus->vt = VT_I4;
        focus->lVal = static_cast<long>(i + 1);
        return S_OK;
      }
    }
    if (GetFocus() != hwnd_) return S_FALSE;
    focus->vt = VT_I4;
    focus->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection) VariantInit(selection);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return Text(child, action, [](const AccessibleNode& n) -> std::wstring {
      switch (n.action) {
        case AccessibleAction::kPress: return L"按下";
        // The text names what the action would do next, so it depends on the present tick.
        case AccessibleAction::kToggle: return (n.states & kAccChecked) ? L"取消选中" : L"选中";
        case AccessibleAction::kJump: return L"跳转";
        case AccessibleAction::kNone: break;
      }
      return L"";
    });
  }
  HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    Lookup l = Find(child);
    if (l.hr != S_OK) return l.hr;
    // window_ can be dereferenced here because Find returns S_OK only while the window is
    // attached.
    const AccessibleNode node = l.node ? *l.node : DescribeWindow(*window_);
    if (node.states & kAccInvisible) return S_FALSE;
    // Bounds are relative to the client area while MSAA wants screen coordinates. The origin is
    // asked for on each call because the window may have moved: origin x 200 and a left bound of
    // 20 give 220.
    const POINT origin = origin_();
    *left = origin.x + node.bounds.left;
    *top = origin.y + node.bounds.top;
    *width = node.bounds.width();
    *height = node.bounds.height();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_POINTER;
    VariantInit(end);
    Lookup l = Find(start);
    if (l.hr != S_OK) return l.hr;
    const long count = static_cast<long>(AccessibleChildren(*window_).size());
    // Find has accepted start, so a filled node means lVal lies in 1..n.
    const long at = l.node ? start.lVal : CHILDID_SELF;
    long to = 0;
    if (at == CHILDID_SELF && direction == NAVDIR_FIRSTCHILD) to = 1;
    else if (at == CHILDID_SELF && direction == NAVDIR_LASTCHILD) to = count;
    else if (at != CHILDID_SELF && (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN)) to = at + 1;
    else if (at != CHILDID_SELF && (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP)) to = at - 1;
    // Catches both ends and the directions not handled above, which leave 0. With 8 children, next
    // from 8 gives 9 and previous from 1 gives 0; the last child of an empty list is 0 too.
    if (to < 1 || to > count) return S_FALSE;
    end->vt = VT_I4;
    end->lVal = to;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
    if (!hit) return E_POINTER;
    VariantInit(hit);
    if (!window_) return CO_E_OBJNOTCONNECTED;
    const POINT origin = origin_();
    // Screen to client coordinates, the reverse of accLocation.
    const int cx = x - origin.x, cy = y - origin.y;
    const Size size = window_->client_size();
    // Right and bottom edges lie outside: a client area 664 wide takes cx from 0 to 663. Outside
    // it the result stays VT_EMPTY.
    if (cx < 0 || cy < 0 || cx >= size.width || cy >= size.height) return S_FALSE;
    const auto nodes = AccessibleChildren(*window_);
    hit->vt = VT_I4;
    hit->lVal = CHILDID_SELF;
    // The last one drawn is on top (the browse button over the path box).
    for (size_t i = nodes.size(); i-- > 0;) {
      const Rect& b = nodes[i].bounds;
      if (cx >= b.left && cx < b.right && cy >= b.top && cy < b.bottom) {
        hit->lVal = static_cast<long>(i + 1);
        break;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    Lookup l = Find(child);
    if (l.hr != S_OK) return l.hr;
    // The window as a whole has no default action; only a control can be activated.
    if (!l.node) return DISP_E_MEMBERNOTFOUND;
    // Queued: a click may open a modal dialog, and the caller waits for this answer.
    return RequestDefaultAction(*window_, *const_cast<Control*>(l.node->control)) ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  struct Lookup {
    HRESULT hr = S_OK;
    std::optional<AccessibleNode> node;  // empty: the window itself
  };

  // Child 0 (CHILDID_SELF) is the client area; 1..n the controls in order.
  Lookup Find(const VARIANT& child) const {
    // Gives one of three results: a failed hr, S_OK with no node for the window itself, or S_OK
    // with a copy of the child's node. Callers must check hr before they read an empty node as the
    // window.
    Lookup l;
    if (!window_) {
      l.hr = CO_E_OBJNOTCONNECTED;
      return l;
    }
    if (child.vt != VT_I4) {
      l.hr = E_INVALIDARG;
      return l;
    }
    if (child.lVal == CHILDID_SELF) return l;
    const auto nodes = AccessibleChildren(*window_);
    // The range is checked against the list built just now. An id a client kept from before a card
    // change may be refused, or may name a different control.
    if (child.lVal < 1 || child.lVal > static_cast<long>(nodes.size())) {
      l.hr = E_INVALIDARG;
      return l;
    }
    // Copied out of the vector, which ends with this call; child 1 is nodes[0].
    l.node = nodes[child.lVal - 1];
    return l;
  }

  // A text of the control, or of the window for CHILDID_SELF; S_FALSE when empty.
  template <typename Get>
  HRESULT Text(const VARIANT& child, BSTR* out, Get get) {
    // The output is nulled before the lookup, so a failing call leaves no stray pointer for the
    // caller to free. On success the caller owns the BSTR and frees it with SysFreeString.
    if (!out) return E_POINTER;
    *out = nullptr;
    Lookup l = Find(child);
    if (l.hr != S_OK) return l.hr;
    const std::wstring text = get(l.node ? *l.node : DescribeWindow(*window_));
    if (text.empty()) return S_FALSE;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Nothing(BSTR* out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }

  static long RoleOf(AccessibleRole role) {
    switch (role) {
      case AccessibleRole::kButton: return ROLE_SYSTEM_PUSHBUTTON;
      case AccessibleRole::kCheckBox: return ROLE_SYSTEM_CHECKBUTTON;
      case AccessibleRole::kLink: return ROLE_SYSTEM_LINK;
      case AccessibleRole::kProgressBar: return ROLE_SYSTEM_PROGRESSBAR;
      case AccessibleRole::kStaticText: return ROLE_SYSTEM_STATICTEXT;
      case AccessibleRole::kEdit: return ROLE_SYSTEM_TEXT;
      // The object stands for the client area, not the frame, hence the client role.
      case AccessibleRole::kWindow: return ROLE_SYSTEM_CLIENT;
    }
    return ROLE_SYSTEM_CLIENT;
  }
  static long StateOf(uint32_t s) {
    // Flags are translated one by one and combined: a ticked, disabled box gives CHECKED |
    // UNAVAILABLE. An invisible control is reported as off-screen as well.
    long out = 0;
    if (s & kAccFocused) out |= STATE_SYSTEM_FOCUSED;
    if (s & kAccFocusable) out |= STATE_SYSTEM_FOCUSABLE;
    if (s & kAccChecked) out |= STATE_SYSTEM_CHECKED;
    if (s & kAccDisabled) out |= STATE_SYSTEM_UNAVAILABLE;
    if (s & kAccInvisible) out |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
    if (s & kAccDefault) out |= STATE_SYSTEM_DEFAULT;
    if (s & kAccReadOnly) out |= STATE_SYSTEM_READONLY;
    return out;
  }

  // Starts at 1 for the bridge's own reference, which its destructor gives back.
  LONG refs_ = 1;
  WindowBase* window_;
  HWND hwnd_;
  std::function<POINT()> origin_;
};

MsaaBridge::MsaaBridge(WindowBase& window, HWND hwnd, std::function<POINT()> client_origin)
    : window_(window), hwnd_(hwnd), client_origin_(std::move(client_origin)) {}

MsaaBridge::~MsaaBridge() {
  if (!object_) return;
  // Detach has to come before Release: Release may delete the object, and if clients still hold
  // references the object outlives the window and must already know it is gone.
  object_->Detach();
  object_->Release();
}

LRESULT MsaaBridge::OnGetObject(WPARAM wp, LPARAM lp) {
  // Object ids are 32-bit and OBJID_CLIENT is negative, so on 64-bit the lParam may arrive
  // sign-extended or not. Comparing the low 32 bits matches both forms.
  if (static_cast<LONG>(lp) != static_cast<LONG>(OBJID_CLIENT)) return 0;
  if (!object_) {
    object_ = new WindowAccessible(&window_, hwnd_, client_origin_);
    // The starting point for Refresh: changes are measured from the moment a client first asked.
    last_ = AccessibleChildren(window_);
  }
  // LresultFromObject takes its own reference for the client, so the bridge's reference stays with
  // the bridge and the same object serves later requests.
  return LresultFromObject(__uuidof(IAccessible), wp, object_);
}

void MsaaBridge::Refresh() {
  if (!object_) return;  // nobody asked: nobody listens
  std::vector<AccessibleNode> now = AccessibleChildren(window_);
  const std::vector<AccessibleChange> changes = DiffAccessible(last_, now);
  // Controls came or went (a card changed): the children are numbered anew.
  for (const AccessibleChange& c : changes) {
    if (c.kind == AccessibleChange::kRemoved || c.kind == AccessibleChange::kAdded) {
      // Raised once however many controls came or went, and ahead of the events below, so clients
      // can drop their old numbering before they get child ids.
      NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd_, OBJID_CLIENT, CHILDID_SELF);
      break;
    }
  }
  for (const AccessibleChange& c : changes) {
    // The index counts from 0 and child ids from 1, so index 3 is child 4.
    const LONG id = c.index + 1;
    switch (c.kind) {
      case AccessibleChange::kRemoved:
      // Already covered by the reorder event above.
      case AccessibleChange::kAdded: break;
      case AccessibleChange::kName: NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd_, OBJID_CLIENT, id); break;
      case AccessibleChange::kValue: NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd_, OBJID_CLIENT, id); break;
      case AccessibleChange::kState: NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd_, OBJID_CLIENT, id); break;
      case AccessibleChange::kFocus: NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd_, OBJID_CLIENT, id); break;
    }
  }
  // Becomes the new baseline; without it the next Refresh would report the same changes again.
  last_ = std::move(now);
}

}  // namespace velmora::ui
