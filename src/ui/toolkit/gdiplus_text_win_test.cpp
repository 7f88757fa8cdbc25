/*
 * Paints labels with the GDI+ painter onto a transparent canvas and judges the text by the pixels
 * it leaves. A test builds a label, changes what it is about (alignment, padding, state, font,
 * wrapping, path shortening), paints it through the fixture and hands the canvas to a helper that
 * reduces it to bounds, bands of rows or line starts. Expectations are regions and comparisons
 * rather than stored pictures, so small differences in glyph shapes do not matter.
 */
#include "ui/toolkit/gdiplus_test_fixture.h"

namespace velmora::ui {
namespace {

using namespace velmora::ui::gdiplus_test;

// Where a label's ink lands: the pixels it touched and their bounds.
struct Ink {
  // Solid pixels equal the text colour exactly; the soft edges of antialiased glyphs count in
  // `pixels` alone.
  int pixels = 0, solid = 0;
  // Inside out at first, so the first inked pixel sets all four sides. Without ink it stays so,
  // and Inside() accepts it: a test that relies on the bounds should also check that there is ink.
  Rect bounds{1 << 20, 1 << 20, -1, -1};
  bool only_colour = true;  // every touched pixel is the text colour, premultiplied
};

Ink InkOf(const LayeredCanvas& canvas, uint32_t colour) {
  Ink ink;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const uint32_t p = canvas.Pixel(x, y);
      if (p == 0) continue;
      ++ink.pixels;
      if (p == colour) ++ink.solid;
      // Right and bottom are exclusive, as in Rect: a single pixel at x = 12 gives left 12 and
      // right 13.
      ink.bounds = {std::min(ink.bounds.left, x), std::min(ink.bounds.top, y), std::max(ink.bounds.right, x + 1),
                    std::max(ink.bounds.bottom, y + 1)};
      // The canvas holds premultiplied colour, so a channel should be the text's channel times the
      // coverage. Blue at alpha 128 should read about 255 * 128 / 255 = 128; a difference of 2 is
      // allowed for rounding.
      const double a = (p >> 24) / 255.0;
      for (int shift : {16, 8, 0}) {
        if (std::abs(int((p >> shift) & 0xFF) - int(((colour >> shift) & 0xFF) * a)) > 2) ink.only_colour = false;
      }
    }
  }
  return ink;
}

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::unique_ptr<Control> Label(Rect r, std::wstring text, uint32_t colour = kBlue) {
  auto c = Box(ControlKind::kLabel, r);
  c->SetText(std::move(text));
  c->SetTextColor(colour);
  c->SetFont(1);
  return c;
}

TEST_F(GdiplusPainterTest, TextIsDrawnInItsColourInsideItsBoxByAlignment) {
  const Rect r{10, 10, 190, 90};
  struct Case {
    const char* name;
    HAlign h;
    VAlign v;
    // The centre case, for example, allows 90 by 40 pixels around (100, 50), the middle of the
    // box; the others allow the quarter at their corner.
    Rect expected;  // the part of the box the ink must stay in
  } cases[] = {
      {"left top", HAlign::kLeft, VAlign::kTop, {10, 10, 100, 50}},
      {"right bottom", HAlign::kRight, VAlign::kBottom, {100, 50, 190, 90}},
      {"centre", HAlign::kCenter, VAlign::kCenter, {55, 30, 145, 70}},
      {"right top", HAlign::kRight, VAlign::kTop, {100, 10, 190, 50}},
  };
  for (const Case& t : cases) {
    auto c = Label(r, L"安装 Velmora");
    c->SetAlign(t.h, t.v);
    const Ink ink = InkOf(*Paint(*c), kBlue);
    EXPECT_GT(ink.solid, 10) << t.name;
    EXPECT_TRUE(ink.only_colour) << t.name;
    EXPECT_TRUE(Inside(ink.bounds, t.expected)) << t.name << ": " << ink.bounds.left << "," << ink.bounds.top << " "
                                                << ink.bounds.right << "," << ink.bounds.bottom;
  }
}

TEST_F(GdiplusPainterTest, TextPaddingShrinksTheBoxAndClipsTheText) {
  auto c = Label({0, 0, 200, 40}, L"Velmora");
  // Leaves 120 to 200 - 10 = 190 across and 5 to 40 - 5 = 35 down.
  c->SetTextPadding({120, 5, 10, 5});
  c->SetAlign(HAlign::kLeft, VAlign::kCenter);
  Ink ink = InkOf(*Paint(*c), kBlue);
  EXPECT_GT(ink.solid, 10);
  EXPECT_TRUE(Inside(ink.bounds, {120, 5, 190, 35}));
  // Ink starting close to 120 shows that the padding moves the text and does not merely cut it
  // off.
  EXPECT_LT(ink.bounds.left, 125);

  // A box too small for the glyphs: what shows stays inside it.
  c->SetTextPadding({20, 16, 150, 16});
  // The box is now 30 by 8 pixels, lower than a line of the 14 px font, so the centred line
  // reaches past it above and below and the clip has to cut it.
  ink = InkOf(*Paint(*c), kBlue);
  EXPECT_GT(ink.pixels, 0);
  EXPECT_TRUE(Inside(ink.bounds, {20, 16, 50, 24}));
  // No room at all: nothing.
  c->SetTextPadding({100, 0, 100, 0});
  // 200 - 100 - 100 leaves a width of 0, where DrawControlText returns before it draws.
  EXPECT_EQ(InkOf(*Paint(*c), kBlue).pixels, 0);
}

TEST_F(GdiplusPainterTest, TextColourFollowsTheState) {
  struct Case {
    const char* name;
    bool enabled, hot;
    // A hot or disabled colour of 0 means none is set, and the normal text colour is expected
    // instead.
    uint32_t hot_colour, disabled_colour, expected;
  } cases[] = {
      {"normal", true, false, kGreen, kYellow, kBlue},
      {"hot", true, true, kGreen, kYellow, kGreen},
      {"hot without a hot colour", true, true, 0, kYellow, kBlue},
      {"disabled", false, false, kGreen, 0xFF808080, 0xFF808080},
      {"disabled without a disabled colour", false, false, kGreen, 0, kBlue},
  };
  for (const Case& t : cases) {
    auto c = Label({0, 0, 200, 40}, L"立即安装");
    c->SetHotTextColor(t.hot_colour);
    c->SetDisabledTextColor(t.disabled_colour);
    c->SetEnabled(t.enabled);
    c->SetMouseState(t.hot, false);
    // Measured against the expected colour: text in another one would leave no solid pixels and
    // clear only_colour.
    const Ink ink = InkOf(*Paint(*c), t.expected);
    EXPECT_GT(ink.pixels, 20) << t.name;
    EXPECT_GT(ink.solid, 0) << t.name;
    EXPECT_TRUE(ink.only_colour) << t.name;
  }
}

TEST_F(GdiplusPainterTest, FontsBySizeAndWeightWithFontOneAsTheDefault) {
  auto ink_with = [&](int font) {
    auto c = Label({0, 0, 200, 60}, L"安装 Velmora");
    c->SetFont(font);
    return InkOf(*Paint(*c), kBlue);
  };
  // In the fixture font 1 is 14 px, font 0 is 16 px and font 2 is 18 px bold, hence the rising
  // widths.
  const Ink small = ink_with(1), normal = ink_with(0), big_bold = ink_with(2);
  EXPECT_LT(small.bounds.width(), normal.bounds.width());
  EXPECT_LT(normal.bounds.width(), big_bold.bounds.width());
  EXPECT_LT(small.bounds.height(), big_bold.bounds.height());
  // Bold takes more ink per pixel of width than regular.
  EXPECT_GT(double(big_bold.solid) / big_bold.bounds.width(), double(normal.solid) / normal.bounds.width());
  // A font number the skin does not define draws as font 1.
  const Ink unknown = ink_with(7);
  // The same font must give the same drawing, so the ink is compared for equality and not for
  // nearness.
  EXPECT_EQ(unknown.pixels, small.pixels);
  EXPECT_EQ(unknown.bounds, small.bounds);
}

// Rows of the canvas with ink, in separate bands (lines of text).
int InkBands(const LayeredCanvas& canvas) {
  // A band ends at the first row without ink: ink in rows 3 to 9 and 14 to 20 makes two. Lines
  // whose glyphs touch vertically would count as one.
  int bands = 0;
  bool previous = false;
  for (int y = 0; y < canvas.height(); ++y) {
    bool any = false;
    for (int x = 0; x < canvas.width() && !any; ++x) any = canvas.Pixel(x, y) != 0;
    if (any && !previous) ++bands;
    previous = any;
  }
  return bands;
}

TEST_F(GdiplusPainterTest, LongTextWrapsOnlyWhenAskedAndElsewiseEndsInsideTheBox) {
  const std::wstring text = L"选择安装位置 Choose where Velmora is installed on this computer";
  auto wrapped = Label({10, 0, 150, 100}, text);
  wrapped->SetWordWrap(true);
  wrapped->SetAlign(HAlign::kLeft, VAlign::kTop);
  auto canvas = Paint(*wrapped);
  EXPECT_GE(InkBands(*canvas), 3);
  EXPECT_TRUE(Inside(InkOf(*canvas, kBlue).bounds, {10, 0, 150, 100}));

  auto single = Label({10, 0, 150, 100}, text);
  single->SetAlign(HAlign::kLeft, VAlign::kTop);
  // Without wrapping the text stays one line, which is trimmed at the box's width.
  canvas = Paint(*single);
  EXPECT_EQ(InkBands(*canvas), 1);
  const Ink ink = InkOf(*canvas, kBlue);
  EXPECT_TRUE(Inside(ink.bounds, {10, 0, 150, 100}));
  // Cut with an ellipsis rather than at the box's edge: the end is not reached.
  EXPECT_GT(ink.bounds.right, 110);
}

// The leftmost ink of each band of rows with ink (each line of text).
std::vector<int> LineStarts(const LayeredCanvas& canvas) {
  std::vector<int> starts;
  bool previous = false;
  for (int y = 0; y < canvas.height(); ++y) {
    int left = -1;
    for (int x = 0; x < canvas.width() && left < 0; ++x) left = canvas.Pixel(x, y) != 0 ? x : -1;
    if (left >= 0 && !previous) starts.push_back(left);
    // The top row of a glyph need not be its leftmost, so later rows of the band may still move
    // the start left.
    if (left >= 0) starts.back() = std::min(starts.back(), left);
    previous = left >= 0;
  }
  return starts;
}

TEST_F(GdiplusPainterTest, WrappedLinesStartAtTheBoxAndNewlinesBreakEvenWithoutWrapping) {
  // Wrapped at the spaces: no line starts with the space it broke at.
  auto wrapped = Label({10, 0, 120, 100}, L"Hello Hello Hello Hello Hello Hello");
  wrapped->SetWordWrap(true);
  wrapped->SetAlign(HAlign::kLeft, VAlign::kTop);
  const std::vector<int> starts = LineStarts(*Paint(*wrapped));
  ASSERT_GE(starts.size(), 2u);
  // The words are all the same, so the lines begin with the same letter and their starts can be
  // compared; a leading space would push one to the right.
  for (int start : starts) EXPECT_NEAR(start, starts[0], 1);

  // The carriage return of a Windows line end is dropped with the break and must not add a line.
  for (const std::wstring text : {L"第一行\n第二行", L"第一行\r\n第二行"}) {
    auto c = Label({10, 0, 190, 100}, text);
    c->SetAlign(HAlign::kLeft, VAlign::kCenter);
    EXPECT_EQ(InkBands(*Paint(*c)), 2);
  }
}

TEST_F(GdiplusPainterTest, LongPathLosesItsMiddleAndIsDrawnAsShown) {
  const std::wstring path = L"C:\\Program Files\\Halvorn\\Velmora\\Client\\Resources";
  auto c = Label({0, 0, 600, 30}, path);
  c->SetPathEllipsis(true);
  // At 600 pixels the whole path fits, so it comes back unchanged.
  EXPECT_EQ(ShownText(*c, fonts_), path);

  // The widths rise, so the shown length may stay equal or grow from one to the next.
  size_t previous = 0;
  for (int width : {40, 80, 140, 200, 260}) {
    c->set_rect({0, 0, width, 30});
    const std::wstring shown = ShownText(*c, fonts_);
    EXPECT_NE(shown, path) << width;
    EXPECT_NE(shown.find(L"..."), std::wstring::npos) << width;
    EXPECT_GE(shown.size(), previous) << "a wider box shows less at " << width;
    previous = shown.size();
    if (width >= 200) {
      // Searching backwards from position 0 can match only at the start, so this tests the prefix:
      // from 200 pixels on, the drive and the last folder must both survive.
      EXPECT_EQ(shown.rfind(L"C:\\...\\", 0), 0u) << width << ": " << shown.size();
      EXPECT_TRUE(shown.ends_with(L"\\Resources")) << width;
    }
    // What is painted is that text, and it stays in the box.
    auto drawn = Paint(*c, 300, 30);
    // The reference is a plain label holding the already shortened text. Equal ink shows that the
    // painter and ShownText, which measures on its own scratch bitmap, shorten alike.
    auto plain = Label({0, 0, width, 30}, shown);
    auto expected = Paint(*plain, 300, 30);
    EXPECT_EQ(Count(*drawn, {0, 0, 300, 30}, [](uint32_t p) { return p != 0; }),
              Count(*expected, {0, 0, 300, 30}, [](uint32_t p) { return p != 0; }))
        << width;
    EXPECT_TRUE(Inside(InkOf(*drawn, kBlue).bounds, {0, 0, width, 30})) << width;
  }
  // Only a control that asks for it is shortened.
  c->SetPathEllipsis(false);
  EXPECT_EQ(ShownText(*c, fonts_), path);
}

}  // namespace
}  // namespace velmora::ui
