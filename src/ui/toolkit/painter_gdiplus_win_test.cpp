#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ui/toolkit/layout.h"
#include "ui/toolkit/painter_gdiplus.h"

namespace velmora::ui {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;

// PNG bytes of a picture whose pixel (x, y) is colour(x, y), encoded by GDI+.
std::string MakePng(int w, int h, const std::function<uint32_t(int, int)>& colour) {
  Gdiplus::Bitmap bmp(w, h, PixelFormat32bppARGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, Gdiplus::Color(colour(x, y)));
  }
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<uint8_t> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, encoders);
  const CLSID* png = nullptr;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(encoders[i].MimeType) == L"image/png") png = &encoders[i].Clsid;
  }
  if (!png) return {};
  IStream* stream = SHCreateMemStream(nullptr, 0);
  std::string bytes;
  if (bmp.Save(stream, png, nullptr) == Gdiplus::Ok) {
    ULARGE_INTEGER length{};
    IStream_Size(stream, &length);
    bytes.resize(length.QuadPart);
    IStream_Reset(stream);
    IStream_Read(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
  }
  stream->Release();
  return bytes;
}

std::string SolidPng(int w, int h, uint32_t argb) {
  return MakePng(w, h, [argb](int, int) { return argb; });
}

std::unique_ptr<Control> Box(ControlKind kind, Rect r) {
  auto c = std::make_unique<Control>(kind);
  c->set_rect(r);
  return c;
}

class GdiplusPainterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.ok()); }

  // Paints `root` on a transparent canvas, `origin` pixels in from its corner.
  std::unique_ptr<LayeredCanvas> Paint(const Control& root, int w = 200, int h = 100, int origin = 0) {
    auto canvas = std::make_unique<LayeredCanvas>(w, h);
    EXPECT_TRUE(canvas->ok());
    auto g = canvas->graphics();
    g->TranslateTransform(Gdiplus::REAL(origin), Gdiplus::REAL(origin));
    PaintTree(*g, root, fonts_, images_);
    g->Flush(Gdiplus::FlushIntentionSync);
    return canvas;
  }

  // Pixels of the canvas inside `r` whose colour passes `match`.
  static int Count(const LayeredCanvas& canvas, Rect r, const std::function<bool(uint32_t)>& match) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) n += match(canvas.Pixel(x, y)) ? 1 : 0;
    }
    return n;
  }

  GdiplusSession session_;  // first in, last out: everything below needs GDI+
  std::map<std::string, std::string> files_;
  std::map<int, FontSpec> fonts_{{0, {"微软雅黑", 16, false}}, {1, {"微软雅黑", 14, false}}, {2, {"微软雅黑", 18, true}}};
  GdiplusImageCache images_{[this](const std::string& path) -> const std::string* {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second;
  }};
};

TEST_F(GdiplusPainterTest, BackgroundColourFillsExactlyTheRectPremultiplied) {
  auto root = Box(ControlKind::kVertical, {10, 20, 60, 50});
  root->SetBkColor(kRed);
  Control* half = root->Add(Box(ControlKind::kControl, {70, 20, 90, 40}));
  half->SetBkColor(0x80FF0000);
  Control* hidden = root->Add(Box(ControlKind::kControl, {100, 20, 120, 40}));
  hidden->SetBkColor(kBlue);
  hidden->SetVisible(false);
  auto canvas = Paint(*root);

  EXPECT_EQ(canvas->Pixel(10, 20), kRed);
  EXPECT_EQ(canvas->Pixel(59, 49), kRed);
  EXPECT_EQ(canvas->Pixel(9, 20), 0u);
  EXPECT_EQ(canvas->Pixel(60, 49), 0u);
  EXPECT_EQ(canvas->Pixel(59, 50), 0u);
  EXPECT_EQ(canvas->Pixel(10, 19), 0u);
  // Half-transparent red over nothing: alpha and red both about half.
  const uint32_t p = canvas->Pixel(80, 30);
  EXPECT_NEAR(int(p >> 24), 0x80, 1);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 0x80, 1);
  EXPECT_EQ(p & 0xFFFF, 0u);
  EXPECT_EQ(Count(*canvas, {100, 20, 120, 40}, [](uint32_t c) { return c != 0; }), 0);
}

TEST_F(GdiplusPainterTest, PictureIsPlacedByLayoutPaddingAndStretched) {
  // Left half red, right half blue, drawn twice its size.
  files_["img/halves.png"] = MakePng(20, 10, [](int x, int) { return x < 10 ? kRed : kBlue; });
  auto root = Box(ControlKind::kVertical, {});
  root->SetBkColor(kYellow);
  auto child = std::make_unique<Control>(ControlKind::kControl);
  child->SetFixedSize(40, 20);
  child->SetPadding({30, 15, 0, 0});
  child->SetBkImage("img/halves.png");
  Control* pic = root->Add(std::move(child));
  LayOut(*root, {0, 0, 120, 60});
  ASSERT_EQ(pic->rect(), (Rect{30, 15, 70, 35}));
  auto canvas = Paint(*root);

  EXPECT_EQ(canvas->Pixel(29, 20), kYellow);
  EXPECT_EQ(canvas->Pixel(30, 15), kRed);
  EXPECT_EQ(canvas->Pixel(45, 30), kRed);
  EXPECT_EQ(canvas->Pixel(55, 20), kBlue);
  EXPECT_EQ(canvas->Pixel(69, 34), kBlue);
  EXPECT_EQ(canvas->Pixel(70, 34), kYellow);
  EXPECT_EQ(canvas->Pixel(50, 35), kYellow);
}

TEST_F(GdiplusPainterTest, PictureAtItsOwnSizeIsCopiedPixelForPixel) {
  files_["img/checker.png"] = MakePng(8, 8, [](int x, int y) { return (x + y) % 2 ? kGreen : 0x80000080; });
  auto root = Box(ControlKind::kControl, {5, 7, 13, 15});
  root->SetBkImage("img/checker.png");
  auto canvas = Paint(*root, 20, 20);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t expected = (x + y) % 2 ? kGreen : 0x80000040;
      EXPECT_NEAR(int(canvas->Pixel(5 + x, 7 + y) & 0xFF), int(expected & 0xFF), 1) << x << "," << y;
      EXPECT_EQ(canvas->Pixel(5 + x, 7 + y) >> 8, expected >> 8) << x << "," << y;
    }
  }
}

TEST_F(GdiplusPainterTest, MissingOrNonPngPicturesDrawNothing) {
  files_["img/not.png"] = "GIF89a not a png at all";
  files_["img/broken.png"] = SolidPng(4, 4, kRed).substr(0, 30);
  EXPECT_EQ(images_.Get("img/absent.png"), nullptr);
  EXPECT_EQ(images_.Get("img/not.png"), nullptr);
  EXPECT_EQ(images_.Get("img/broken.png"), nullptr);
  auto root = Box(ControlKind::kButton, {0, 0, 50, 50});
  root->SetBkImage("img/not.png");
  root->SetNormalImage("img/broken.png");
  auto canvas = Paint(*root);
  EXPECT_EQ(Count(*canvas, {0, 0, 200, 100}, [](uint32_t c) { return c != 0; }), 0);
}

TEST_F(GdiplusPainterTest, ButtonShowsTheImageOfItsState) {
  files_["n.png"] = SolidPng(4, 4, kRed);
  files_["h.png"] = SolidPng(4, 4, kGreen);
  files_["p.png"] = SolidPng(4, 4, kBlue);
  files_["d.png"] = SolidPng(4, 4, kYellow);
  files_["s.png"] = SolidPng(4, 4, 0xFF00FFFF);
  struct Case {
    const char* name;
    ControlKind kind;
    bool enabled, hot, pushed, selected;
    uint32_t expected;
  } cases[] = {
      {"normal", ControlKind::kButton, true, false, false, false, kRed},
      {"hot", ControlKind::kButton, true, true, false, false, kGreen},
      {"pushed", ControlKind::kButton, true, true, true, false, kBlue},
      {"disabled", ControlKind::kButton, false, false, false, false, kYellow},
      {"checked box", ControlKind::kOption, true, false, false, true, 0xFF00FFFF},
      {"unchecked box", ControlKind::kOption, true, false, false, false, kRed},
      {"selected button ignores the selection", ControlKind::kButton, true, false, false, true, kRed},
  };
  for (const Case& t : cases) {
    auto c = Box(t.kind, {10, 10, 30, 30});
    c->SetNormalImage("n.png");
    c->SetHotImage("h.png");
    c->SetPushedImage("p.png");
    c->SetDisabledImage("d.png");
    c->SetSelectedImage("s.png");
    c->SetEnabled(t.enabled);
    c->SetMouseState(t.hot, t.pushed);
    c->SetSelected(t.selected);
    auto canvas = Paint(*c);
    EXPECT_EQ(canvas->Pixel(20, 20), t.expected) << t.name;
    EXPECT_EQ(canvas->Pixel(10, 10), t.expected) << t.name;
    EXPECT_EQ(canvas->Pixel(30, 30), 0u) << t.name;
  }
}

TEST_F(GdiplusPainterTest, ProgressBarShowsItsShareOfTheForeImage) {
  files_["bar.png"] = SolidPng(10, 4, kGreen);
  struct Case {
    int min, max, value;
    int filled;  // columns of the 100 wide bar
  } cases[] = {{0, 100, 50, 50}, {0, 100, 0, 0}, {0, 100, 100, 100}, {0, 100, 250, 100}, {50, 150, 75, 25}};
  for (const Case& t : cases) {
    auto bar = Box(ControlKind::kProgress, {0, 0, 100, 10});
    bar->SetForeImage("bar.png");
    bar->SetRange(t.min, t.max);
    bar->SetValue(t.value);
    auto canvas = Paint(*bar);
    const int green = Count(*canvas, {0, 5, 200, 6}, [](uint32_t c) { return c == kGreen; });
    EXPECT_EQ(green, t.filled) << t.min << ".." << t.max << " at " << t.value;
    EXPECT_EQ(Count(*canvas, {0, 5, 200, 6}, [](uint32_t c) { return c != 0 && c != kGreen; }), 0);
  }
}

TEST_F(GdiplusPainterTest, FocusFrameIsDottedOnePixelOutsideTheControl) {
  auto c = Box(ControlKind::kButton, {20, 20, 40, 30});
  c->SetFocused(true);
  auto canvas = Paint(*c);
  auto frame = [](uint32_t p) { return p == 0xFF595959; };
  // One pixel gap, then the dotted line on every side.
  EXPECT_EQ(Count(*canvas, {19, 19, 41, 31}, [](uint32_t p) { return p != 0; }), 0);
  const int top = Count(*canvas, {18, 18, 42, 19}, frame), bottom = Count(*canvas, {18, 31, 42, 32}, frame);
  const int left = Count(*canvas, {18, 18, 19, 32}, frame), right = Count(*canvas, {41, 18, 42, 32}, frame);
  EXPECT_GE(top, 10);
  EXPECT_LE(top, 14);
  EXPECT_GE(bottom, 10);
  EXPECT_GE(left, 6);
  EXPECT_GE(right, 6);
  EXPECT_TRUE(frame(canvas->Pixel(18, 18)));
  EXPECT_EQ(canvas->Pixel(19, 18), 0u);
  // Nothing anywhere else.
  auto any = [](uint32_t p) { return p != 0; };
  EXPECT_EQ(Count(*canvas, {0, 0, 200, 100}, any), Count(*canvas, {18, 18, 42, 32}, any));
}

// Where a label's ink lands: the pixels it touched and their bounds.
struct Ink {
  int pixels = 0, solid = 0;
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
      ink.bounds = {std::min(ink.bounds.left, x), std::min(ink.bounds.top, y), std::max(ink.bounds.right, x + 1),
                    std::max(ink.bounds.bottom, y + 1)};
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
  c->SetTextPadding({120, 5, 10, 5});
  c->SetAlign(HAlign::kLeft, VAlign::kCenter);
  Ink ink = InkOf(*Paint(*c), kBlue);
  EXPECT_GT(ink.solid, 10);
  EXPECT_TRUE(Inside(ink.bounds, {120, 5, 190, 35}));
  EXPECT_LT(ink.bounds.left, 125);

  // A box too small for the glyphs: what shows stays inside it.
  c->SetTextPadding({20, 16, 150, 16});
  ink = InkOf(*Paint(*c), kBlue);
  EXPECT_GT(ink.pixels, 0);
  EXPECT_TRUE(Inside(ink.bounds, {20, 16, 50, 24}));
  // No room at all: nothing.
  c->SetTextPadding({100, 0, 100, 0});
  EXPECT_EQ(InkOf(*Paint(*c), kBlue).pixels, 0);
}

TEST_F(GdiplusPainterTest, TextColourFollowsTheState) {
  struct Case {
    const char* name;
    bool enabled, hot;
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
  const Ink small = ink_with(1), normal = ink_with(0), big_bold = ink_with(2);
  EXPECT_LT(small.bounds.width(), normal.bounds.width());
  EXPECT_LT(normal.bounds.width(), big_bold.bounds.width());
  EXPECT_LT(small.bounds.height(), big_bold.bounds.height());
  // Bold takes more ink per pixel of width than regular.
  EXPECT_GT(double(big_bold.solid) / big_bold.bounds.width(), double(normal.solid) / normal.bounds.width());
  // A font number the skin does not define draws as font 1.
  const Ink unknown = ink_with(7);
  EXPECT_EQ(unknown.pixels, small.pixels);
  EXPECT_EQ(unknown.bounds, small.bounds);
}

// Rows of the canvas with ink, in separate bands (lines of text).
int InkBands(const LayeredCanvas& canvas) {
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
  canvas = Paint(*single);
  EXPECT_EQ(InkBands(*canvas), 1);
  const Ink ink = InkOf(*canvas, kBlue);
  EXPECT_TRUE(Inside(ink.bounds, {10, 0, 150, 100}));
  // Cut with an ellipsis rather than at the box's edge: the end is not reached.
  EXPECT_GT(ink.bounds.right, 110);
}

TEST_F(GdiplusPainterTest, LongPathLosesItsMiddleAndIsDrawnAsShown) {
  const std::wstring path = L"C:\\Program Files\\Halvorn\\Velmora\\Client\\Resources";
  auto c = Label({0, 0, 600, 30}, path);
  c->SetPathEllipsis(true);
  EXPECT_EQ(ShownText(*c, fonts_), path);

  size_t previous = 0;
  for (int width : {40, 80, 140, 200, 260}) {
    c->set_rect({0, 0, width, 30});
    const std::wstring shown = ShownText(*c, fonts_);
    EXPECT_NE(shown, path) << width;
    EXPECT_NE(shown.find(L"..."), std::wstring::npos) << width;
    EXPECT_GE(shown.size(), previous) << "a wider box shows less at " << width;
    previous = shown.size();
    if (width >= 200) {
      EXPECT_EQ(shown.rfind(L"C:\\...\\", 0), 0u) << width << ": " << shown.size();
      EXPECT_TRUE(shown.ends_with(L"\\Resources")) << width;
    }
    // What is painted is that text, and it stays in the box.
    auto drawn = Paint(*c, 300, 30);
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

TEST(GdiplusShadowTest, MarginsFollowSizeAndOffset) {
  struct Case {
    int size;
    Padding offset, expected;
  } cases[] = {
      {2, {1, 1, 0, 0}, {1, 1, 3, 3}},
      {2, {0, 0, 0, 0}, {2, 2, 2, 2}},
      {2, {-3, 1, 9, 9}, {5, 1, 0, 3}},
      {0, {1, 1, 0, 0}, {0, 0, 0, 0}},
      {-1, {1, 1, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& t : cases) EXPECT_EQ(ShadowMargins(t.size, t.offset), t.expected) << t.size;
}

TEST_F(GdiplusPainterTest, ShadowFadesOutsideTheClientAndStopsAtItsSize) {
  // The window's flow: shadow around the client, then the tree moved in by the margins.
  const Padding m = ShadowMargins(2, {1, 1, 0, 0});
  const Rect client{m.left, m.top, m.left + 40, m.top + 30};
  LayeredCanvas canvas(60, 50);
  {
    auto g = canvas.graphics();
    PaintShadow(*g, client, 2, {1, 1, 0, 0}, 0xFF333333);
    auto root = Box(ControlKind::kVertical, {0, 0, 40, 30});
    root->SetBkImage("img/none.png");  // a transparent client shows no shadow through
    g->TranslateTransform(Gdiplus::REAL(m.left), Gdiplus::REAL(m.top));
    PaintTree(*g, *root, fonts_, images_);
  }
  struct Case {
    int x, y;
    uint32_t expected;
  } cases[] = {
      {41, 15, 0xFF333333},  // right of the client, under the moved rectangle
      {42, 15, 0xBF262626},  // three quarters
      {43, 15, 0x400D0D0D},  // a quarter
      {44, 15, 0},           // beyond the size
      {0, 15, 0x400D0D0D},   // left: the offset leaves only the faint quarter
      {20, 0, 0x400D0D0D},   // top
      {20, 31, 0xFF333333},  // bottom
      {20, 33, 0x400D0D0D},
      {20, 34, 0},
      {1, 1, 0},             // the client's top-left corner stays clear
      {20, 15, 0},
      {40, 30, 0},
  };
  // GDI+ may round a premultiplied channel either way when it blends.
  for (const Case& t : cases) {
    const uint32_t p = canvas.Pixel(t.x, t.y);
    for (int shift : {24, 16, 8, 0}) {
      EXPECT_NEAR(int((p >> shift) & 0xFF), int((t.expected >> shift) & 0xFF), 1) << t.x << "," << t.y;
    }
  }
  // Grey everywhere, and nothing past the margins.
  const Rect area{0, 0, client.right + m.right, client.bottom + m.bottom};
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const uint32_t p = canvas.Pixel(x, y);
      if (!area.Contains(x, y)) {
        EXPECT_EQ(p, 0u) << x << "," << y;
      }
      EXPECT_TRUE(((p >> 16) & 0xFF) == (p & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF)) << x << "," << y;
    }
  }
}

TEST_F(GdiplusPainterTest, LayeredFrameHasTheShadowAroundAndTheTreeInsideTheMargins) {
  // A 40 x 30 client: a transparent layout with a white strip at its top.
  const Padding m = ShadowMargins(2, {1, 1, 0, 0});
  LayeredCanvas canvas(m.left + 40 + m.right, m.top + 30 + m.bottom);
  auto root = Box(ControlKind::kVertical, {0, 0, 40, 30});
  root->Add(Box(ControlKind::kControl, {0, 0, 40, 10}))->SetBkColor(0xFFFFFFFF);
  {
    // Whatever an earlier frame left is cleared.
    auto g = canvas.graphics();
    Gdiplus::SolidBrush red{Gdiplus::Color(kRed)};
    g->FillRectangle(&red, 0, 0, canvas.width(), canvas.height());
  }
  PaintLayered(canvas, *root, fonts_, images_, 2, {1, 1, 0, 0}, 0xFF333333);
  EXPECT_EQ(canvas.Pixel(1, 1), 0xFFFFFFFFu);    // the tree starts inside the margins
  EXPECT_EQ(canvas.Pixel(40, 10), 0xFFFFFFFFu);
  EXPECT_EQ(canvas.Pixel(20, 20), 0u);           // no shadow through a transparent client
  EXPECT_EQ(canvas.Pixel(41, 20), 0xFF333333u);  // the shadow right of the client
  EXPECT_EQ(canvas.Pixel(0, 0), 0u);
  EXPECT_EQ(Count(canvas, {0, 0, canvas.width(), canvas.height()}, [](uint32_t p) { return p == kRed; }), 0);
}

TEST_F(GdiplusPainterTest, IconIsMadeFromAPictureOfTheArchive) {
  files_["img/icon.png"] = SolidPng(32, 32, kRed);
  EXPECT_EQ(CreateIconFromPicture(images_, "img/missing.png"), nullptr);
  HICON icon = CreateIconFromPicture(images_, "img/icon.png");
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP colour{};
  GetObject(info.hbmColor, sizeof(colour), &colour);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

}  // namespace
}  // namespace velmora::ui
