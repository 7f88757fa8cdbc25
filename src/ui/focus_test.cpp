// The keyboard on every card of the installer's windows, on the headless
// host: where Tab goes, and how the focus frame the platform's painter really
// draws stands out from the skin's pictures around it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "ui/message_box.h"
#include "ui/toolkit/render_pixels.h"
#include "ui/update_announcement.h"
#include "ui/window_fixture.h"

namespace velmora::ui {
namespace {

using testing::TestMainWnd;
using testing::WindowTest;

// A window of the installer brought to one of its cards the way a user gets
// there (clicks and engine notifications; the engine itself is held).
struct Card {
  const char* name;
  std::function<std::unique_ptr<WindowBase>(testing::WindowTest&)> open;
  std::vector<std::string> tab_order;  // one round of Tab from no focus
};

class FocusTest : public WindowTest {
 protected:
  void Deliver(InstallMainWnd& w, const nlohmann::json& doc) { WindowTest::Deliver(w, doc); }

  static std::unique_ptr<WindowBase> Main(bool installed, const std::function<void(TestMainWnd&)>& steps = {}) {
    auto w = std::make_unique<TestMainWnd>();
    EXPECT_TRUE(w->Open(installed));
    if (steps) steps(*w);
    return w;
  }
  static std::unique_ptr<WindowBase> Box(const wchar_t* confirm, const wchar_t* cancel, DefaultButton def) {
    auto box = std::make_unique<TinyMessageBox>();
    EXPECT_TRUE(box->Create(nullptr, "velmora_install_messagebox", true));
    box->SetTexts(L"退出安装", L"确定要退出安装HalvornOrvistore程序吗？", confirm, cancel);
    box->SetDefaultButton(def);
    return box;
  }

  std::vector<Card> Cards() {
    auto installing = [](TestMainWnd& w) {
      w.ClickByName("authorize_option");
      w.ClickByName("install_btn");
    };
    const std::vector<std::string> installing_order = {
        "carousel_0_btn", "carousel_1_btn", "carousel_2_btn", "carousel_3_btn",
        "feedback_icon",  "feedback_label", "mini_btn",       "close_btn"};
    return {
        {"start card",
         [](WindowTest&) { return Main(false); },
         {"authorize_option", "agreement_label", "policy_label", "expand_btn", "expand_label", "mini_btn",
          "close_btn"}},
        {"start card, terms ticked",
         [](WindowTest&) { return Main(false, [](TestMainWnd& w) { w.ClickByName("authorize_option"); }); },
         {"install_btn", "authorize_option", "agreement_label", "policy_label", "expand_btn", "expand_label",
          "mini_btn", "close_btn"}},
        {"custom install card",
         [](WindowTest&) { return Main(false, [](TestMainWnd& w) { w.ClickByName("expand_btn"); }); },
         {"authorize_option", "agreement_label", "policy_label", "expand_btn", "expand_label", "browse_btn",
          "start_menu_option", "desktop_link_option", "auto_start_option", "mini_btn", "close_btn"}},
        {"installing card", [installing](WindowTest&) { return Main(false, installing); }, installing_order},
        {"failure card",
         [installing](WindowTest& t) {
           return Main(false, [&](TestMainWnd& w) {
             installing(w);
             GlobalConfig::Get().error_code = 2;
             static_cast<FocusTest&>(t).Deliver(w, {{"state", "error"}});
           });
         },
         installing_order},
        {"completion card", [](WindowTest&) { return Main(true); }, {"complete_btn", "mini_btn", "close_btn"}},
        {"quit question",
         [](WindowTest&) { return Box(L"退出", L"取消", DefaultButton::kCancel); },
         {"feedback_icon", "feedback_label", "confirm_btn", "cancel_btn", "close_btn"}},
        {"advice with one button",
         [](WindowTest&) { return Box(L"确定", L"", DefaultButton::kConfirm); },
         {"feedback_icon", "feedback_label", "confirm_btn", "close_btn"}},
        {"update announcement",
         [](WindowTest&) {
           auto w = std::make_unique<OldPcORVUpdateAnnouncement>();
           EXPECT_TRUE(w->Create(nullptr, "velmor_install_update_announcement"));
           return std::unique_ptr<WindowBase>(std::move(w));
         },
         {"update_btn"}},
    };
  }
};

TEST_F(FocusTest, TabStartsOnTheCardsContentAndEndsOnTheCaptionButtons) {
  for (const Card& card : Cards()) {
    SCOPED_TRACE(card.name);
    testing::ResetConfig();
    std::unique_ptr<WindowBase> w = card.open(*this);
    ASSERT_TRUE(w->created());
    ASSERT_EQ(w->focused_control(), nullptr);
    std::vector<std::string> forward;
    for (size_t i = 0; i < card.tab_order.size(); ++i) {
      ASSERT_TRUE(w->KeyPress(Key::kTab));
      forward.push_back(w->focused_control()->name());
    }
    EXPECT_EQ(forward, card.tab_order);
    // One more wraps to the first; Shift+Tab from there goes to the last.
    w->KeyPress(Key::kTab);
    EXPECT_EQ(w->focused_control()->name(), card.tab_order.front());
    w->KeyPress(Key::kBackTab);
    EXPECT_EQ(w->focused_control()->name(), card.tab_order.back());
  }
}

// WCAG 2.x relative luminance and contrast ratio of two opaque colours.
double Luminance(uint32_t argb) {
  auto linear = [](uint32_t c8) {
    const double c = c8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear((argb >> 16) & 0xFF) + 0.7152 * linear((argb >> 8) & 0xFF) + 0.0722 * linear(argb & 0xFF);
}

double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Contrast, FollowsTheWcagFormula) {
  EXPECT_NEAR(Contrast(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(Contrast(0xFFFFFFFF, 0xFFFFFFFF), 1.0, 1e-9);
  // The old focus frame's grey on white, as the report measured it.
  EXPECT_NEAR(Contrast(0xFFACACAC, 0xFFFFFFFF), 2.27, 0.01);
  EXPECT_NEAR(Contrast(0xFF767676, 0xFFFFFFFF), 4.54, 0.01);
}

// What the focus adds to the picture, found by comparing the window drawn
// with and without the focus: every pixel that changed is the indicator.
struct Indicator {
  int changed = 0;
  double min_change_contrast = 100;    // each pixel against itself unfocused
  double min_adjacent_contrast = 100;  // each pixel against unchanged neighbours
  std::string weakest;                 // where the adjacent contrast is lowest
  int thinnest = 100;                  // the thinnest the ring gets around the control
};

Indicator Measure(const Pixels& before, const Pixels& after, const Rect& control) {
  Indicator m;
  auto changed = [&](int x, int y) { return before.At(x, y) != after.At(x, y); };
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      if (!changed(x, y)) continue;
      ++m.changed;
      const uint32_t p = after.At(x, y);
      EXPECT_EQ(p >> 24, 0xFFu) << "a see-through indicator pixel at " << x << "," << y;
      m.min_change_contrast = std::min(m.min_change_contrast, Contrast(p, before.At(x, y)));
      const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
      for (int k = 0; k < 4; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (changed(nx, ny)) continue;
        const uint32_t n = after.At(nx, ny);
        EXPECT_EQ(n >> 24, 0xFFu) << "the indicator at " << x << "," << y << " touches the window's edge";
        const double c = Contrast(p, n);
        if (c < m.min_adjacent_contrast) {
          m.min_adjacent_contrast = c;
          m.weakest = std::to_string(x) + "," + std::to_string(y) + " against " + std::to_string(nx) + "," +
                      std::to_string(ny);
        }
      }
    }
  }
  // Outward from every edge pixel of the control: the first changed run
  // within a few pixels, and how thick it is; a side with no run is a gap.
  auto run_from = [&](int x, int y, int sx, int sy) {
    for (int step = 0; step < 6; ++step, x += sx, y += sy) {
      if (!changed(x, y)) continue;
      int n = 0;
      while (changed(x, y) && n < 20) ++n, x += sx, y += sy;
      return n;
    }
    return 0;
  };
  for (int x = control.left; x < control.right; ++x) {
    m.thinnest = std::min({m.thinnest, run_from(x, control.top - 1, 0, -1), run_from(x, control.bottom, 0, 1)});
  }
  for (int y = control.top; y < control.bottom; ++y) {
    m.thinnest = std::min({m.thinnest, run_from(control.left - 1, y, -1, 0), run_from(control.right, y, 1, 0)});
  }
  return m;
}

TEST_F(FocusTest, FocusFrameIsTwoPixelsAndThreeToOneAgainstWhatSurroundsIt) {
  for (const Card& card : Cards()) {
    SCOPED_TRACE(card.name);
    testing::ResetConfig();
    std::unique_ptr<WindowBase> w = card.open(*this);
    ASSERT_TRUE(w->created());
    const Pixels unfocused = RenderClientArea(*w);
    ASSERT_FALSE(unfocused.argb.empty());
    // Every card is a picture that covers its whole window; without it there
    // is nothing to measure the frame against. Under Wine the GDI+ painter
    // decodes no skin picture in this test program (the installer's own
    // windows show them), so there the measure cannot be taken.
    if (std::any_of(unfocused.argb.begin(), unfocused.argb.end(), [](uint32_t p) { return (p >> 24) != 0xFF; })) {
      GTEST_SKIP() << card.name << ": the card's background picture was not drawn here";
    }
    for (size_t i = 0; i < card.tab_order.size(); ++i) {
      ASSERT_TRUE(w->KeyPress(Key::kTab));
      const Control* focused = w->focused_control();
      SCOPED_TRACE(focused->name());
      const Indicator m = Measure(unfocused, RenderClientArea(*w), focused->rect());
      EXPECT_GT(m.changed, 0);
      EXPECT_GE(m.thinnest, 2);
      EXPECT_GE(m.min_change_contrast, 3.0);
      EXPECT_GE(m.min_adjacent_contrast, 3.0) << m.weakest;
    }
  }
}

}  // namespace
}  // namespace velmora::ui
