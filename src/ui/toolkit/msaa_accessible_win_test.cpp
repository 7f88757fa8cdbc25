// The windows as a Windows screen reader finds them: through
// AccessibleObjectFromWindow (oleacc sends WM_GETOBJECT), with real windows
// on the test's desktop (under Wine: the Xvfb display tests/wine/with-prefix
// starts). Cards are set up as the installer shows them.

#include <gtest/gtest.h>

#include <oleacc.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "ui/skin_archive.h"
#include "ui/update_announcement.h"
#include "ui/toolkit/probe_window.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/win32_backend.h"

namespace velmora::ui {
namespace {

using testing::ProbeWindow;

// Runs the thread's messages until `done` or five seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// The WinEvents raised for the window, as (event, child id).
std::vector<std::pair<DWORD, LONG>>* g_events = nullptr;
void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND, LONG object, LONG child, DWORD, DWORD) {
  if (g_events && object == OBJID_CLIENT) g_events->push_back({event, child});
}

VARIANT Child(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::string Take(BSTR s) {
  if (!s) return "";
  std::string out = platform::WideToUtf8(std::wstring(s, SysStringLen(s)));
  SysFreeString(s);
  return out;
}

const char* RoleWord(long role) {
  switch (role) {
    case ROLE_SYSTEM_PUSHBUTTON: return "button";
    case ROLE_SYSTEM_CHECKBUTTON: return "check box";
    case ROLE_SYSTEM_LINK: return "link";
    case ROLE_SYSTEM_PROGRESSBAR: return "progress bar";
    case ROLE_SYSTEM_STATICTEXT: return "static text";
    case ROLE_SYSTEM_TEXT: return "edit";
    case ROLE_SYSTEM_CLIENT: return "client";
    default: return "other";
  }
}

// One child as a line: role "name" [states] = value -> default action.
std::string Line(IAccessible* acc, long id) {
  BSTR name = nullptr, value = nullptr, action = nullptr;
  VARIANT role, state;
  acc->get_accName(Child(id), &name);
  acc->get_accValue(Child(id), &value);
  acc->get_accDefaultAction(Child(id), &action);
  acc->get_accRole(Child(id), &role);
  acc->get_accState(Child(id), &state);
  std::string out = std::string(RoleWord(role.lVal)) + " \"" + Take(name) + "\"";
  std::string flags;
  auto flag = [&](long bit, const char* word) {
    if (!(state.lVal & bit)) return;
    if (!flags.empty()) flags += ' ';
    flags += word;
  };
  flag(STATE_SYSTEM_CHECKED, "checked");
  flag(STATE_SYSTEM_UNAVAILABLE, "disabled");
  flag(STATE_SYSTEM_INVISIBLE, "invisible");
  flag(STATE_SYSTEM_DEFAULT, "default");
  if (!flags.empty()) out += " [" + flags + "]";
  if (const std::string v = Take(value); !v.empty()) out += " = " + v;
  if (const std::string a = Take(action); !a.empty()) out += " -> " + a;
  return out;
}

std::vector<std::string> Lines(IAccessible* acc) {
  long count = 0;
  EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
  std::vector<std::string> out;
  for (long id = 1; id <= count; ++id) out.push_back(Line(acc, id));
  return out;
}

class MsaaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DisplayAvailable()) << "no display for windows (tests/wine/with-prefix starts Xvfb)";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Toolkit::Get().SetBackend(std::make_unique<Win32Backend>());
    ASSERT_TRUE(RegisterSkinArchive());
    g_events = &events_;
    hook_ = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, OnWinEvent,
                            GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  }
  void TearDown() override {
    if (hook_) UnhookWinEvent(hook_);
    g_events = nullptr;
    Toolkit::Get().SetBackend(nullptr);
    CoUninitialize();
  }

  IAccessible* Open(WindowBase& w, const char* title) {
    EXPECT_TRUE(w.Create(nullptr, title));
    IAccessible* acc = nullptr;
    EXPECT_EQ(AccessibleObjectFromWindow(Win32Backend::WindowOf(w), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&acc)),
              S_OK);
    return acc;
  }

  // Runs what is queued: the window draws (and raises its events) after a change.
  static void Settle() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  bool Raised(DWORD event, LONG child) const {
    for (auto& [e, c] : events_) {
      if (e == event && c == child) return true;
    }
    return false;
  }

  std::vector<std::pair<DWORD, LONG>> events_;
  HWINEVENTHOOK hook_ = nullptr;
};

TEST_F(MsaaTest, EachCardReadsAsItsControlsAndTheTermsBoxTicksThroughItsAction) {
  ProbeWindow w("velmor_install_ui.xml");
  IAccessible* acc = Open(w, "velmora_install");
  ASSERT_NE(acc, nullptr);
  BSTR window_name = nullptr;
  EXPECT_EQ(acc->get_accName(Child(CHILDID_SELF), &window_name), S_OK);
  EXPECT_EQ(Take(window_name), "HalvornOrvistore 安装程序");

  const std::string mini = "button \"最小化\" -> 按下", close = "button \"关闭\" -> 按下";
  EXPECT_EQ(Lines(acc), (std::vector<std::string>{
                            mini, close, "button \"立即安装\" [disabled default] -> 按下",
                            "check box \"阅读并同意\" -> 选中", "link \"用户协议\" -> 跳转",
                            "link \"隐私条款\" -> 跳转", "button \"自定义安装\" -> 按下",
                            "link \"自定义安装\" -> 跳转"}));

  // The terms box, ticked the way a screen reader does it: the answer comes
  // first, the click when the loop runs.
  EXPECT_EQ(acc->accDoDefaultAction(Child(4)), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return w.FindControl("authorize_option")->selected(); }));
  EXPECT_EQ(Line(acc, 4), "check box \"阅读并同意\" [checked] -> 取消选中");
  ASSERT_TRUE(PumpUntil([&] { return Raised(EVENT_OBJECT_STATECHANGE, 4); }));
  // A disabled button has no action to do.
  EXPECT_EQ(acc->accDoDefaultAction(Child(3)), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(acc->accDoDefaultAction(Child(99)), E_INVALIDARG);

  // Where the close button is, and what is found there.
  long x = 0, y = 0, cx = 0, cy = 0;
  ASSERT_EQ(acc->accLocation(&x, &y, &cx, &cy, Child(2)), S_OK);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  VARIANT hit;
  ASSERT_EQ(acc->accHitTest(x + 8, y + 8, &hit), S_OK);
  EXPECT_EQ(hit.vt, VT_I4);
  EXPECT_EQ(hit.lVal, 2);

  // Tab: the focus moves and is told.
  SendMessageW(Win32Backend::WindowOf(w), WM_KEYDOWN, VK_TAB, 0);
  VARIANT focus;
  ASSERT_EQ(acc->get_accFocus(&focus), S_OK);
  ASSERT_EQ(focus.vt, VT_I4);
  EXPECT_GE(focus.lVal, 1);
  const LONG focused = focus.lVal;
  EXPECT_TRUE(PumpUntil([&] { return Raised(EVENT_OBJECT_FOCUS, focused); }));

  // The installing card, its progress told as it moves.
  w.FindControl("main_logo_card")->SetVisible(false);
  w.FindControl("install_start_card")->SetVisible(false);
  w.FindControl("installing_card")->SetVisible(true);
  w.FindControl("installing_precent_label")->SetText(L"0.00% 正在下载，请稍候...");
  Settle();
  events_.clear();
  w.FindControl("installing_progress")->SetValue(42);
  EXPECT_EQ(Lines(acc), (std::vector<std::string>{mini, close, "static text \"0.00% 正在下载，请稍候...\"",
                                                  "button \"问题反馈\" -> 按下", "link \"问题反馈\" -> 跳转",
                                                  "progress bar \"安装进度\" = 42%"}));
  EXPECT_TRUE(PumpUntil([&] { return Raised(EVENT_OBJECT_VALUECHANGE, 6); }));

  // The failure card's line, and the completion card.
  w.FindControl("installing_precent_label")->SetText(L"安装失败，请重试");
  EXPECT_EQ(Line(acc, 3), "static text \"安装失败，请重试\"");
  w.FindControl("installing_card")->SetVisible(false);
  w.FindControl("install_complete_card")->SetVisible(true);
  EXPECT_EQ(Lines(acc), (std::vector<std::string>{mini, close, "button \"安装完成\" [default] -> 按下"}));

  acc->Release();
}

// The custom card: the folder is read as the edit's value, and each option
// says whether it is ticked and what its action would do.
TEST_F(MsaaTest, TheCustomCardReadsItsFolderAndOptions) {
  ProbeWindow w("velmor_install_ui.xml");
  IAccessible* acc = Open(w, "velmora_install");
  ASSERT_NE(acc, nullptr);
  w.ResizeClient(664, 580);
  w.FindControl("authorize_option")->SetSelected(true);
  w.FindControl("install_btn")->SetEnabled(true);
  w.FindControl("install_path_edit")->SetText(L"C:\\Program Files\\Velmora");
  w.FindControl("desktop_link_option")->SetSelected(false);
  w.FindControl("custom_install_card")->SetVisible(true);
  EXPECT_EQ(Lines(acc), (std::vector<std::string>{
                            "button \"最小化\" -> 按下", "button \"关闭\" -> 按下",
                            "button \"立即安装\" [default] -> 按下", "check box \"阅读并同意\" [checked] -> 取消选中",
                            "link \"用户协议\" -> 跳转", "link \"隐私条款\" -> 跳转",
                            "button \"自定义安装\" -> 按下", "link \"自定义安装\" -> 跳转",
                            "static text \"安装位置：\"", "edit \"安装位置\" [disabled] = C:\\Program Files\\Velmora",
                            "button \"浏览\" -> 按下", "check box \"添加到快捷启动栏\" [checked] -> 取消选中",
                            "check box \"添加到桌面快捷方式\" -> 选中", "check box \"开机自启动\" [checked] -> 取消选中"}));
  // Ticking an option through its action changes what is read.
  EXPECT_EQ(acc->accDoDefaultAction(Child(13)), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return w.FindControl("desktop_link_option")->selected(); }));
  EXPECT_EQ(Line(acc, 13), "check box \"添加到桌面快捷方式\" [checked] -> 取消选中");
  acc->Release();
}

// A screen reader may keep the object past the window: it then says so.
TEST_F(MsaaTest, AnObjectKeptPastItsWindowIsDisconnected) {
  IAccessible* acc = nullptr;
  {
    ProbeWindow w("velmor_install_ui.xml");
    acc = Open(w, "velmora_install");
    ASSERT_NE(acc, nullptr);
    long count = 0;
    EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 8);
  }
  long count = 0;
  EXPECT_EQ(acc->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(acc->accDoDefaultAction(Child(1)), CO_E_OBJNOTCONNECTED);
  acc->Release();
}

TEST_F(MsaaTest, TheQuitBoxIsNamedByItsTitle) {
  ProbeWindow box("velmor_install_messagebox.xml");
  ASSERT_TRUE(box.Create(nullptr, "velmora_install_messagebox"));
  box.FindControl("title_label")->SetText(L"退出安装");
  box.FindControl("content_label")->SetText(L"确定要退出安装HalvornOrvistore程序吗？");
  box.FindControl("confirm_btn")->SetText(L"退出");
  box.FindControl("cancel_btn")->SetText(L"取消");
  IAccessible* acc = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(Win32Backend::WindowOf(box), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&acc)),
            S_OK);
  BSTR name = nullptr;
  EXPECT_EQ(acc->get_accName(Child(CHILDID_SELF), &name), S_OK);
  EXPECT_EQ(Take(name), "退出安装");
  EXPECT_EQ(Lines(acc), (std::vector<std::string>{
                            "button \"关闭\" -> 按下", "static text \"退出安装\"",
                            "static text \"确定要退出安装HalvornOrvistore程序吗？\"", "button \"问题反馈\" -> 按下",
                            "link \"问题反馈\" -> 跳转", "button \"退出\" [default] -> 按下", "button \"取消\" -> 按下"}));
  acc->Release();
}

// The popup's announcement with its own names; its click is recorded instead
// of closing the window (and reporting), so the test sees what the action did.
class RecordingAnnouncement : public OldPcORVUpdateAnnouncement {
 public:
  void Notify(const Notification& n) override {
    if (n.type == "click" && n.sender) clicked.push_back(n.sender->name());
  }
  std::vector<std::string> clicked;
};

TEST_F(MsaaTest, ThePopupReadsAsItsControlsAndItsButtonWorksThroughItsAction) {
  RecordingAnnouncement announcement;
  IAccessible* acc = Open(announcement, "velmor_install_update_announcement");
  ASSERT_NE(acc, nullptr);
  BSTR name = nullptr;
  EXPECT_EQ(acc->get_accName(Child(CHILDID_SELF), &name), S_OK);
  EXPECT_EQ(Take(name), "更新公告");
  EXPECT_EQ(Lines(acc), (std::vector<std::string>{"button \"立即更新\" [default] -> 按下"}));
  EXPECT_EQ(acc->accDoDefaultAction(Child(1)), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return !announcement.clicked.empty(); }));
  EXPECT_EQ(announcement.clicked, (std::vector<std::string>{"update_btn"}));
  acc->Release();

  // Then the main window on the installing card, its close button hidden
  // until the install ends (as the popup shows it).
  ProbeWindow w("velmor_install_ui.xml");
  IAccessible* main = Open(w, "velmora_install");
  ASSERT_NE(main, nullptr);
  w.FindControl("close_btn")->SetVisible(false);
  w.FindControl("main_logo_card")->SetVisible(false);
  w.FindControl("install_start_card")->SetVisible(false);
  for (const char* shown : {"carousel_card_0", "carousel_card_1", "installing_card"}) {
    w.FindControl(shown)->SetVisible(true);
  }
  w.FindControl("installing_precent_label")->SetText(L"0.00% 正在下载，请稍候...");
  w.FindControl("installing_progress")->SetValue(0);
  EXPECT_EQ(Lines(main), (std::vector<std::string>{"button \"最小化\" -> 按下", "button \"第1张图片\" -> 按下",
                                                   "button \"第2张图片\" -> 按下", "button \"第3张图片\" -> 按下",
                                                   "button \"第4张图片\" -> 按下",
                                                   "static text \"0.00% 正在下载，请稍候...\"",
                                                   "button \"问题反馈\" -> 按下", "link \"问题反馈\" -> 跳转",
                                                   "progress bar \"安装进度\" = 0%"}));
  main->Release();
}

}  // namespace
}  // namespace velmora::ui
