// The Win32 backend with real windows on the test's desktop (under Wine:
// the Xvfb display tests/wine/with-prefix starts). Input is sent as the
// system would deliver it (SendMessage of mouse and key messages), so what
// is tested is the backend's translation, not the screen.

#include "ui/toolkit/win32_backend.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "ui/skin_archive.h"
#include "ui/toolkit/painter_gdiplus.h"
#include "ui/toolkit/probe_window.h"
#include "ui/toolkit/toolkit.h"

namespace velmora::ui {
namespace {

using testing::ProbeWindow;

// A loop that never ends would hang the test program; this timer ends it
// with a result no test expects, so the test fails instead.
constexpr int kGuardTimer = 999;
constexpr int kGuardResult = -99;
constexpr int kGuardMs = 30000;

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DisplayAvailable()) << "no display for windows (tests/wine/with-prefix starts Xvfb)";
    Toolkit::Get().SetBackend(std::make_unique<Win32Backend>());
    ASSERT_TRUE(RegisterSkinArchive());
  }
  void TearDown() override { Toolkit::Get().SetBackend(nullptr); }

  // Opens `w` with a guard against a loop that never ends.
  static void Open(ProbeWindow& w, WindowBase* owner = nullptr) {
    ASSERT_TRUE(w.Create(owner, w.ClassName()));
    ASSERT_NE(Win32Backend::WindowOf(w), nullptr);
    w.SetTimer(w.root(), kGuardTimer, kGuardMs);
    auto previous = w.on_notify;
    w.on_notify = [&w, previous](const Notification& n) {
      if (n.type == "timer" && n.timer_id == kGuardTimer) w.Close(kGuardResult);
      else if (previous) previous(n);
    };
  }

  static Padding Margins(const WindowBase& w) {
    return ShadowMargins(w.skin().shadow_size, w.skin().shadow_offset);
  }
  // lParam of a mouse message at client point (x, y).
  static LPARAM At(const WindowBase& w, int x, int y) {
    const Padding m = Margins(w);
    return MAKELPARAM(x + m.left, y + m.top);
  }
  static void Click(const WindowBase& w, int x, int y) {
    HWND hwnd = Win32Backend::WindowOf(w);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, At(w, x, y));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(w, x, y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, At(w, x, y));
  }
  static SIZE WindowSize(const WindowBase& w) {
    RECT r{};
    GetWindowRect(Win32Backend::WindowOf(w), &r);
    return {r.right - r.left, r.bottom - r.top};
  }
};

TEST_F(Win32Test, LayeredWindowIsTheClientAreaPlusTheShadowsMargins) {
  ProbeWindow w("velmor_install_ui.xml");
  Open(w);
  HWND hwnd = Win32Backend::WindowOf(w);
  EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  const Padding m = Margins(w);
  EXPECT_GT(m.right + m.bottom, 0) << "the skin has a drop shadow";
  SIZE s = WindowSize(w);
  EXPECT_EQ(s.cx, 664 + m.left + m.right);
  EXPECT_EQ(s.cy, 480 + m.top + m.bottom);
  // Growing the client area grows the window by as much, in place.
  RECT before{};
  GetWindowRect(hwnd, &before);
  w.ResizeClient(664, 580);
  s = WindowSize(w);
  EXPECT_EQ(s.cy, 580 + m.top + m.bottom);
  RECT after{};
  GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  // The class is the window's own, the title the one it was given.
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  EXPECT_STREQ(name, L"probe");
  GetWindowTextW(hwnd, name, 64);
  EXPECT_STREQ(name, L"probe");
}

TEST_F(Win32Test, WorkPostedFromAnotherThreadRunsOnTheWindowsThread) {
  ProbeWindow w("velmor_install_ui.xml");
  Open(w);
  std::thread::id ran_on;
  int runs = 0;
  std::thread worker([&] {
    // Many at once: one wake-up carries them all, none is lost.
    for (int i = 0; i < 500; ++i) w.PostToUi([&] { ++runs; });
    w.PostToUi([&] {
      ran_on = std::this_thread::get_id();
      w.Close(3);
    });
  });
  EXPECT_EQ(w.ShowModal(), 3);
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(runs, 500);
}

TEST_F(Win32Test, TimersFireForTheirControlAndStopWhenKilled) {
  ProbeWindow w("velmor_install_ui.xml");
  Open(w);
  Control* card = w.FindControl("installing_card");
  int ticks = 0;
  auto guard = w.on_notify;
  w.on_notify = [&](const Notification& n) {
    if (n.type == "timer" && n.sender == card && n.timer_id == 1 && ++ticks == 3) {
      w.KillTimer(card, 1);
      // A tick after the kill would count a fourth time before this runs.
      w.SetTimer(card, 2, 50);
    } else if (n.type == "timer" && n.sender == card && n.timer_id == 2) {
      w.Close(7);
    } else {
      guard(n);
    }
  };
  w.SetTimer(card, 1, 10);
  EXPECT_EQ(w.ShowModal(), 7);
  EXPECT_EQ(ticks, 3);
}

TEST_F(Win32Test, ADialogsLoopDisablesItsOwnerUntilItEnds) {
  ProbeWindow owner("velmor_install_ui.xml");
  Open(owner);
  HWND owner_hwnd = Win32Backend::WindowOf(owner);
  int inner_result = 0;
  bool owner_enabled_inside = true;
  bool owner_work_ran_inside = false;
  owner.PostToUi([&] {
    ProbeWindow box("velmor_install_messagebox.xml");
    Open(box, &owner);
    EXPECT_EQ(GetWindow(Win32Backend::WindowOf(box), GW_OWNER), owner_hwnd);
    // The owner's own work still runs while the dialog's loop waits.
    owner.PostToUi([&] { owner_work_ran_inside = true; });
    box.PostToUi([&] {
      owner_enabled_inside = IsWindowEnabled(owner_hwnd);
      box.Close(-1);
    });
    const HWND box_hwnd = Win32Backend::WindowOf(box);
    inner_result = box.ShowModal();
    // The closed dialog is gone as its loop ends; its owner takes input again.
    EXPECT_FALSE(IsWindow(box_hwnd));
    EXPECT_TRUE(IsWindowEnabled(owner_hwnd));
    owner.Close(1);
  });
  EXPECT_EQ(owner.ShowModal(), 1);
  EXPECT_EQ(inner_result, -1);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_TRUE(owner_work_ran_inside);
  EXPECT_FALSE(IsWindow(owner_hwnd));
}

TEST_F(Win32Test, MouseMessagesReachTheControlUnderThePointer) {
  ProbeWindow w("velmor_install_ui.xml");
  Open(w);
  Control* option = w.FindControl("authorize_option");
  const Rect r = option->rect();
  HWND hwnd = Win32Backend::WindowOf(w);
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, At(w, r.left + 3, r.top + 3));
  EXPECT_TRUE(option->hot());
  EXPECT_TRUE(w.PointerOnClickable());
  Click(w, r.left + 3, r.top + 3);
  EXPECT_EQ(w.seen, std::vector<std::string>{"click:authorize_option:0"});
  EXPECT_TRUE(option->selected());
  // Pressed on the box, released elsewhere: no click.
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(w, r.left + 3, r.top + 3));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, At(w, 5, 470));
  EXPECT_EQ(w.seen.size(), 1u);
  // Leaving the window clears the hover.
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, At(w, r.left + 3, r.top + 3));
  SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(option->hot());
}

// Where the system may move the window, where the controls take the mouse,
// and that the shadow lets it through.
TEST_F(Win32Test, TheCaptionAreaMovesTheWindowAndTheShadowIsTransparent) {
  ProbeWindow w("velmor_install_ui.xml");
  Open(w);
  HWND hwnd = Win32Backend::WindowOf(w);
  const Padding m = Margins(w);
  const Rect close = w.FindControl("close_btn")->rect();
  auto hit = [&](int x, int y) {
    POINT p{x + m.left, y + m.top};
    ClientToScreen(hwnd, &p);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  };
  struct Case {
    const char* where;
    int x, y;
    LRESULT want;
  } cases[] = {
      {"caption, empty", 300, 10, HTCAPTION},
      {"caption, last row", 300, 47, HTCAPTION},
      {"caption, on the close button", close.left + 2, close.top + 2, HTCLIENT},
      {"below the caption", 300, 48, HTCLIENT},
      {"in the shadow right of the client", 664, 100, HTTRANSPARENT},
      {"in the shadow below the client", 100, 480, HTTRANSPARENT},
  };
  for (auto& c : cases) EXPECT_EQ(hit(c.x, c.y), c.want) << c.where;
}

TEST_F(Win32Test, KeysAndTheSystemsCloseGoThroughTheWindow) {
  ProbeWindow w("velmor_install_ui.xml");
  Open(w);
  HWND hwnd = Win32Backend::WindowOf(w);
  // Alt+F4, the system menu's close and Esc press the close button; the
  // window decides and stays.
  SendMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, 1 << 29);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(w.seen, (std::vector<std::string>{"click:close_btn:0", "click:close_btn:0", "click:close_btn:0"}));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(w.closed());
  // Tab moves the focus (to the terms box first: the install button is
  // disabled), Space presses the focused control.
  w.seen.clear();
  SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
  ASSERT_NE(w.focused_control(), nullptr);
  EXPECT_EQ(w.focused_control()->name(), "authorize_option");
  SendMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(w.seen, std::vector<std::string>{"click:authorize_option:0"});
  // A window without a close button in its skin closes with 0.
  ProbeWindow announcement("velmor_install_update_announcement.xml");
  Open(announcement);
  SendMessageW(Win32Backend::WindowOf(announcement), WM_CLOSE, 0, 0);
  EXPECT_EQ(announcement.ShowModal(), 0);
}

TEST_F(Win32Test, MinimiseAndComeForward) {
  ProbeWindow w("velmor_install_ui.xml");
  Open(w);
  HWND hwnd = Win32Backend::WindowOf(w);
  w.Minimize();
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_TRUE(w.minimized());
  w.host()->Present();
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_FALSE(w.minimized());
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(Win32Test, TheFirstFrameIsMarkedForTheBenchmark) {
  velmora::testing::TempDir dir;
  const std::filesystem::path mark = dir / "frames.txt";
  velmora::testing::SetEnv("VELMORA_UI_FIRST_FRAME_MARK", mark.string());
  {
    ProbeWindow w("velmor_install_messagebox.xml");
    Open(w);
    w.ResizeClient(464, 230);  // a second frame, not marked again
  }
  velmora::testing::UnsetEnv("VELMORA_UI_FIRST_FRAME_MARK");
  // One line for the window's first frame; the other lines are the steps
  // before it ("step window", "step painted").
  std::istringstream lines(velmora::testing::ReadFile(mark));
  int frames = 0, steps = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("step ")) {
      ++steps;
      continue;
    }
    ASSERT_TRUE(line.starts_with("probe ")) << line;
    ++frames;
    EXPECT_GT(std::stoll(line.substr(6)), 1'700'000'000'000'000LL) << "microseconds since 1970";
  }
  EXPECT_EQ(frames, 1);
  EXPECT_GT(steps, 0);
}

}  // namespace
}  // namespace velmora::ui
