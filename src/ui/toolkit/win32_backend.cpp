#include "ui/toolkit/win32_backend.h"

#include <windowsx.h>
#include <objbase.h>
#include <shobjidl.h>

#include <map>
#include <utility>

#include "platform/text.h"
#include "ui/toolkit/first_frame_mark.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/msaa_accessible.h"
#include "ui/toolkit/painter_gdiplus.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {
namespace {

// A window's own message: draw the picture again (changes are gathered and
// drawn once, the way invalidation is gathered into one WM_PAINT).
constexpr UINT kRepaint = WM_APP + 1;
// The message window's message: run the work other threads posted.
constexpr UINT kRunPosted = WM_APP + 2;
constexpr wchar_t kMessageClass[] = L"velmora_toolkit_messages";

// The style the windows are created with: a popup with caption and system
// menu (so the system's minimise, Alt+F4 and taskbar work), whose whole area
// is client area (WM_NCCALCSIZE) since the skin draws everything.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// The work area of the monitor that shows (or would show) `hwnd`.
RECT WorkArea(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return area;
}

class Win32Host : public WindowHost {
 public:
  Win32Host(WindowBase& window, WindowBase* owner, GdiplusImageCache& images)
      : window_(window), images_(images) {
    const WindowSkin& skin = window.skin();
    margins_ = ShadowMargins(skin.shadow_size, skin.shadow_offset);
    if (owner) owner_ = Win32Backend::WindowOf(*owner);
    const std::wstring class_name = platform::Utf8ToWide(window.ClassName());
    RegisterWindowClass(class_name);
    const Size outer = OuterSize();
    const POINT at = CentredPosition();
    hwnd_ = CreateWindowExW(WS_EX_LAYERED, class_name.c_str(), platform::Utf8ToWide(window.title()).c_str(),
                            kStyle, at.x, at.y, outer.width, outer.height, owner_, nullptr, Instance(), this);
    if (hwnd_) {
      a11y_ = std::make_unique<MsaaBridge>(window, hwnd_, [this] {
        const RECT r = ClientOnScreen();
        return POINT{r.left, r.top};
      });
    }
    MarkStartupStep("window");
  }

  ~Win32Host() override {
    if (modal_owner_disabled_ && owner_) EnableWindow(owner_, TRUE);
    a11y_.reset();  // objects screen readers still hold answer "disconnected"
    if (hwnd_) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
    if (icon_) DestroyIcon(icon_);
  }

  HWND hwnd() const { return hwnd_; }

  // The client area (without the shadow's margins) on the screen.
  RECT ClientOnScreen() const {
    RECT r{};
    if (hwnd_) GetWindowRect(hwnd_, &r);
    const Size c = window_.client_size();
    return {r.left + margins_.left, r.top + margins_.top, r.left + margins_.left + c.width,
            r.top + margins_.top + c.height};
  }

  void Show() override {
    if (!hwnd_) return;
    Paint();
    ShowWindow(hwnd_, SW_SHOW);
    // The icon's picture is decoded once the window is on screen: the taskbar
    // can wait for it, the first frame should not.
    if (!icon_) SetIcon(window_.skin().icon);
  }

  void Resize(Size) override {
    // The new size goes to the system with the picture of that size.
    Paint();
  }

  void Center() override {
    if (!hwnd_) return;
    const POINT at = CentredPosition();
    SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The system command, as a click on the taskbar would send it.
  void Minimize() override {
    if (hwnd_) SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }

  // A program may only take the foreground while the user works with it or
  // when the one the user works with allows it; the second installer does
  // that (AllowSetForegroundWindow) before it asks. Otherwise the taskbar
  // button flashes, which is what the system offers instead.
  void Present() override {
    if (!hwnd_) return;
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    if (!SetForegroundWindow(hwnd_)) {
      FLASHWINFO flash{sizeof flash, hwnd_, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
      FlashWindowEx(&flash);
    }
  }

  void Invalidate() override {
    if (!hwnd_ || repaint_posted_) return;
    repaint_posted_ = PostMessageW(hwnd_, kRepaint, 0, 0) != 0;
  }

  // The owner takes no input while its dialog runs; its messages (posted
  // work, timers, drawing) still flow through this loop.
  void RunModal() override {
    if (!hwnd_) return;
    if (owner_ && IsWindowEnabled(owner_)) {
      EnableWindow(owner_, FALSE);
      modal_owner_disabled_ = true;
    }
    MSG msg;
    while (!ended_) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        // WM_QUIT belongs to the outermost loop: hand it on and leave.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (got < 0) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    ReleaseOwner();
  }

  void EndModal() override {
    ended_ = true;
    // The owner is enabled before this window goes, so the system activates
    // the owner rather than some other program's window.
    ReleaseOwner();
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
    // Wakes the loop should it be waiting with nothing left to do.
    if (hwnd_) PostMessageW(hwnd_, WM_NULL, 0, 0);
  }

  void StartTimer(Control* control, int id, int period_ms) override {
    if (!hwnd_) return;
    StopTimer(control, id);
    const UINT_PTR event = next_timer_++;
    if (!SetTimer(hwnd_, event, static_cast<UINT>(period_ms), nullptr)) return;
    timers_[event] = {control, id};
  }

  void StopTimer(Control* control, int id) override {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.first == control && it->second.second == id) {
        KillTimer(hwnd_, it->first);
        timers_.erase(it);
        return;
      }
    }
  }

 private:
  static void RegisterWindowClass(const std::wstring& name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(Instance(), name.c_str(), &wc)) return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name.c_str();
    RegisterClassExW(&wc);  // a class another host registered meanwhile is as good
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->Handle(hwnd, msg, wp, lp);
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_NCCALCSIZE: return 0;  // no frame: the whole window is client area
      case WM_NCPAINT: return 0;
      case WM_NCACTIVATE: return TRUE;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: {
        // A layered window's picture is the one last handed over; the system
        // asks for nothing, but a request must still be answered.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case kRepaint:
        repaint_posted_ = false;
        Paint();
        if (a11y_) a11y_->Refresh();
        return 0;
      case WM_GETOBJECT:
        if (a11y_) {
          if (const LRESULT object = a11y_->OnGetObject(wp, lp)) return object;
        }
        break;
      case WM_NCHITTEST: return HitTestAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT) {
          UpdateCursor();
          return TRUE;
        }
        break;
      case WM_MOUSEMOVE: {
        if (!tracking_leave_) {
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
          tracking_leave_ = TrackMouseEvent(&track) != 0;
        }
        window_.MouseMove(ClientX(lp), ClientY(lp));
        UpdateCursor();
        return 0;
      }
      case WM_MOUSELEAVE:
        tracking_leave_ = false;
        window_.MouseLeave();
        return 0;
      case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        // The caption area never gets here: WM_NCHITTEST gives it to the
        // system, which moves the window.
        window_.MouseDown(ClientX(lp), ClientY(lp));
        return 0;
      case WM_LBUTTONUP:
        // Released before the click runs: a click may open a dialog.
        if (GetCapture() == hwnd) ReleaseCapture();
        window_.MouseUp(ClientX(lp), ClientY(lp));
        return 0;
      case WM_KEYDOWN:
        if (OnKey(wp)) return 0;
        break;
      case WM_SYSKEYDOWN:
        // Alt+F4 as the close button would, also where no window manager
        // turns it into a close request (a bare X server under Wine).
        if (wp == VK_F4) {
          window_.OnSystemClose();
          return 0;
        }
        break;
      case WM_CLOSE:
        window_.OnSystemClose();  // the window decides; the system never destroys it
        return 0;
      case WM_SIZE:
        if (wp == SIZE_MINIMIZED) window_.set_minimized(true);
        else if (wp == SIZE_RESTORED) window_.set_minimized(false);
        return 0;
      case WM_TIMER: {
        auto it = timers_.find(wp);
        if (it == timers_.end()) return 0;
        const auto [control, id] = it->second;  // the handler may stop the timer
        window_.TimerFired(control, id);
        return 0;
      }
      default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  bool OnKey(WPARAM vk) {
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_LWIN) < 0 ||
        GetKeyState(VK_RWIN) < 0) {
      return false;
    }
    switch (vk) {
      case VK_RETURN: return window_.KeyPress(Key::kEnter);
      case VK_ESCAPE: return window_.KeyPress(Key::kEscape);
      case VK_SPACE: return window_.KeyPress(Key::kSpace);
      case VK_TAB: return window_.KeyPress(GetKeyState(VK_SHIFT) < 0 ? Key::kBackTab : Key::kTab);
      default: return false;
    }
  }

  int ClientX(LPARAM lp) const { return GET_X_LPARAM(lp) - margins_.left; }
  int ClientY(LPARAM lp) const { return GET_Y_LPARAM(lp) - margins_.top; }

  // The shadow lets the pointer through; the caption area, where no control
  // sits, moves the window.
  LRESULT HitTestAt(int screen_x, int screen_y) {
    POINT p{screen_x, screen_y};
    ScreenToClient(hwnd_, &p);
    const int x = p.x - margins_.left, y = p.y - margins_.top;
    const Size c = window_.client_size();
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return HTTRANSPARENT;
    if (y < window_.skin().caption_height && window_.root() && !HitTest(*window_.root(), x, y)) return HTCAPTION;
    return HTCLIENT;
  }

  // A hand over what can be clicked, the arrow elsewhere.
  void UpdateCursor() {
    SetCursor(LoadCursorA(nullptr, window_.PointerOnClickable() ? IDC_HAND : IDC_ARROW));
  }

  Size OuterSize() const {
    const Size c = window_.client_size();
    return {c.width + margins_.left + margins_.right, c.height + margins_.top + margins_.bottom};
  }

  // Where the window goes so that its client area is centred over the
  // owner's, or over the work area of the screen.
  POINT CentredPosition() const {
    RECT area{};
    Win32Host* owner_host = owner_ ? reinterpret_cast<Win32Host*>(GetWindowLongPtrW(owner_, GWLP_USERDATA)) : nullptr;
    if (owner_host) area = owner_host->ClientOnScreen();
    else if (owner_) GetWindowRect(owner_, &area);
    else area = WorkArea(hwnd_ ? hwnd_ : owner_);
    const Size c = window_.client_size();
    return {area.left + (area.right - area.left - c.width) / 2 - margins_.left,
            area.top + (area.bottom - area.top - c.height) / 2 - margins_.top};
  }

  // Draws the whole window (shadow and controls) into a premultiplied ARGB
  // picture and hands it to the system, which also takes the new size from it.
  void Paint() {
    if (!hwnd_ || !window_.root()) return;
    const Size outer = OuterSize();
    LayeredCanvas canvas(outer.width, outer.height);
    if (!canvas.ok()) return;
    const WindowSkin& skin = window_.skin();
    PaintLayered(canvas, *window_.root(), skin.fonts, images_, skin.shadow_size, skin.shadow_offset,
                 skin.shadow_color);
    GdiFlush();
    if (!drawn_once_) MarkStartupStep("painted");
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, canvas.bitmap());
    POINT source{0, 0};
    SIZE size{outer.width, outer.height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const bool shown = UpdateLayeredWindow(hwnd_, screen, nullptr, &size, memory, &source, 0, &blend, ULW_ALPHA);
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (shown && !drawn_once_) {
      drawn_once_ = true;
      MarkFirstFrame(window_.ClassName());
    }
  }

  // The window's icon (title bar, taskbar, Alt+Tab) from a picture of the skin.
  void SetIcon(const std::string& picture) {
    if (picture.empty() || !(icon_ = CreateIconFromPicture(images_, picture))) return;
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }

  void ReleaseOwner() {
    if (modal_owner_disabled_ && owner_) EnableWindow(owner_, TRUE);
    modal_owner_disabled_ = false;
  }

  WindowBase& window_;
  GdiplusImageCache& images_;
  Padding margins_;
  HWND owner_ = nullptr;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool ended_ = false;
  bool modal_owner_disabled_ = false;
  bool repaint_posted_ = false;
  bool tracking_leave_ = false;
  bool drawn_once_ = false;
  UINT_PTR next_timer_ = 1;
  std::map<UINT_PTR, std::pair<Control*, int>> timers_;
  std::unique_ptr<MsaaBridge> a11y_;
};

}  // namespace

bool DisplayAvailable() {
  // A service's or a locked-down session's window station shows nothing.
  USEROBJECTFLAGS flags{};
  if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      !(flags.dwFlags & WSF_VISIBLE)) {
    return false;
  }
  // The desktop takes a window (under Wine: an X display is there).
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, Instance(), nullptr);
  if (!probe) return false;
  DestroyWindow(probe);
  return true;
}

Win32Backend::Win32Backend() : gdiplus_(std::make_unique<GdiplusSession>()) {
  MarkStartupStep("gdiplus");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(Instance(), kMessageClass, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MessageProc;
    wc.hInstance = Instance();
    wc.lpszClassName = kMessageClass;
    RegisterClassExW(&wc);
  }
  messages_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), this);
}

Win32Backend::~Win32Backend() {
  if (messages_) DestroyWindow(messages_);
  images_.reset();
}

LRESULT CALLBACK Win32Backend::MessageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (msg == kRunPosted) {
    if (auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->RunPosted();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

GdiplusImageCache& Win32Backend::Images() {
  // The skin is handed over at start-up, before any window opens.
  if (!images_) images_ = std::make_unique<GdiplusImageCache>(Toolkit::Get().skin());
  return *images_;
}

std::unique_ptr<WindowHost> Win32Backend::CreateHost(WindowBase& window, WindowBase* owner) {
  return std::make_unique<Win32Host>(window, owner, Images());
}

void Win32Backend::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
  // One wake-up message carries any number of pieces of work; a queue that
  // refuses it (full) is tried again with the next one.
  if (!wake_sent_) wake_sent_ = PostMessageW(messages_, kRunPosted, 0, 0) != 0;
}

void Win32Backend::RunPosted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
    wake_sent_ = false;
  }
  for (auto& work : batch) work();
}

HWND Win32Backend::WindowOf(const WindowBase& window) {
  return window.host() ? static_cast<Win32Host*>(window.host())->hwnd() : nullptr;
}

std::optional<std::filesystem::path> Win32Backend::PickFolder(WindowBase& owner, const std::filesystem::path& start) {
  // The dialog is a COM object of the shell and wants a single-threaded
  // apartment on this thread; start-up made one, a test thread may not have.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<std::filesystem::path> picked;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Folders only, and only those with a path in the file system.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
    if (!start.empty()) {
      IShellItem* folder = nullptr;
      if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
        dialog->SetFolder(folder);
        folder->Release();
      }
    }
    if (SUCCEEDED(dialog->Show(WindowOf(owner)))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
          picked = std::filesystem::path(path);
          CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    dialog->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return picked;
}

}  // namespace velmora::ui
