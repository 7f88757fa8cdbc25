/*
 * Checks the GDI+ painter by rendering small control trees into a LayeredCanvas and reading the
 * pixels back as premultiplied 0xAARRGGBB. The trees mostly get their rectangles directly, so a
 * wrong pixel points at painting rather than layout; the stretched picture alone goes through
 * LayOut. Pictures are built in memory and stored in files_ under the path a control names, from
 * where images_ finds them. Channels that blending may round are compared with a tolerance of 1.
 */
#include "ui/toolkit/gdiplus_test_fixture.h"

namespace velmora::ui {
namespace {

using namespace velmora::ui::gdiplus_test;

// Right and bottom edges are exclusive: {10, 20, 60, 50} covers columns 10 to 59 and rows 20 to
// 49. The checks take the first and last pixel inside and their neighbours outside, so a shift by
// half a pixel would show.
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
  // Premultiplied, full red at alpha 0x80 is 255 * 128 / 255 = 0x80, the same as the alpha;
  // rounding may move either by 1.
  EXPECT_NEAR(int(p >> 24), 0x80, 1);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 0x80, 1);
  EXPECT_EQ(p & 0xFFFF, 0u);
  // The hidden control has an opaque colour, so one painted pixel here would mean that visibility
  // was ignored.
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
  // The pixel checks below only make sense at this place: the padding moves the 40 x 20 picture to
  // 30, 15, which puts its right and bottom edges at 70 and 35.
  ASSERT_EQ(pic->rect(), (Rect{30, 15, 70, 35}));
  auto canvas = Paint(*root);

  EXPECT_EQ(canvas->Pixel(29, 20), kYellow);
  EXPECT_EQ(canvas->Pixel(30, 15), kRed);
  // Stretched to twice its size, the picture changes colour at column 30 + 20 = 50. Columns 45 and
  // 55 keep clear of that seam, where interpolation mixes red and blue.
  EXPECT_EQ(canvas->Pixel(45, 30), kRed);
  EXPECT_EQ(canvas->Pixel(55, 20), kBlue);
  EXPECT_EQ(canvas->Pixel(69, 34), kBlue);
  EXPECT_EQ(canvas->Pixel(70, 34), kYellow);
  EXPECT_EQ(canvas->Pixel(50, 35), kYellow);
}

TEST_F(GdiplusPainterTest, PictureAtItsOwnSizeIsCopiedPixelForPixel) {
  // Neighbouring pixels differ everywhere, so any interpolation or offset would change the values.
  // The rectangle below is 8 x 8 like the picture, which selects the painter's unscaled copy.
  files_["img/checker.png"] = MakePng(8, 8, [](int x, int y) { return (x + y) % 2 ? kGreen : 0x80000080; });
  auto root = Box(ControlKind::kControl, {5, 7, 13, 15});
  root->SetBkImage("img/checker.png");
  auto canvas = Paint(*root, 20, 20);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The translucent blue 0x80 at alpha 0x80 is stored premultiplied: 128 * 128 / 255 is about
      // 64, or 0x40.
      const uint32_t expected = (x + y) % 2 ? kGreen : 0x80000040;
      EXPECT_NEAR(int(canvas->Pixel(5 + x, 7 + y) & 0xFF), int(expected & 0xFF), 1) << x << "," << y;
      // Shifting out the blue byte leaves alpha, red and green, which have to match exactly; only
      // blue gets the tolerance above.
      EXPECT_EQ(canvas->Pixel(5 + x, 7 + y) >> 8, expected >> 8) << x << "," << y;
    }
  }
}

TEST_F(GdiplusPainterTest, MissingOrNonPngPicturesDrawNothing) {
  files_["img/not.png"] = "GIF89a not a png at all";
  // 30 bytes keep the PNG signature but end inside the first chunk, which takes 33 bytes with the
  // signature. So this one looks like a PNG and still fails to decode.
  files_["img/broken.png"] = SolidPng(4, 4, kRed).substr(0, 30);
  EXPECT_EQ(images_.Get("img/absent.png"), nullptr);
  EXPECT_EQ(images_.Get("img/not.png"), nullptr);
  EXPECT_EQ(images_.Get("img/broken.png"), nullptr);
  // Both picture slots are set, so the background and the state image each have to cope with a
  // null bitmap.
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
  // The pushed case is hot as well, which shows that pushed wins over hot. The selected image
  // counts for an option but not for a plain button.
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
    // The corner must have the full colour too: a 4 x 4 picture stretched to 20 x 20 would fade at
    // its edges if the painter did not repeat the edge pixels.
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
  // The value 250 must stop at the bar's 100 columns, and 75 in 50 to 150 fills (75 - 50) / 100 of
  // them, so 25.
  for (const Case& t : cases) {
    auto bar = Box(ControlKind::kProgress, {0, 0, 100, 10});
    bar->SetForeImage("bar.png");
    bar->SetRange(t.min, t.max);
    bar->SetValue(t.value);
    auto canvas = Paint(*bar);
    // Counts one row out to column 200, twice the bar's width, so that green past the bar's end is
    // counted as well.
    const int green = Count(*canvas, {0, 5, 200, 6}, [](uint32_t c) { return c == kGreen; });
    EXPECT_EQ(green, t.filled) << t.min << ".." << t.max << " at " << t.value;
    // The cut edge must be sharp: a column blended with the background would be neither empty nor
    // pure green.
    EXPECT_EQ(Count(*canvas, {0, 5, 200, 6}, [](uint32_t c) { return c != 0 && c != kGreen; }), 0);
  }
}

TEST_F(GdiplusPainterTest, FocusFrameIsASolidTwoPixelRingOnePixelOutsideTheControl) {
  auto root = Box(ControlKind::kVertical, {0, 0, 200, 100});
  Control* c = root->Add(Box(ControlKind::kButton, {20, 20, 40, 30}));
  // A later sibling that reaches under the ring's right side: the ring is
  // drawn over it, not under.
  Control* next = root->Add(Box(ControlKind::kControl, {42, 20, 60, 30}));
  next->SetBkColor(kBlue);
  c->SetFocused(true);
  auto canvas = Paint(*root);
  const uint32_t ring = 0xFF262626;
  auto is_ring = [&](uint32_t p) { return p == ring; };
  auto any = [](uint32_t p) { return p != 0; };
  // The one-pixel gap stays empty; the ring covers 17..43 x 17..33 but for
  // its inside 19..41 x 19..31, every pixel of it.
  EXPECT_EQ(Count(*canvas, {19, 19, 41, 31}, any), 0);
  // The outer 26 x 16 less the inner 22 x 12 leaves 416 - 264 = 152 pixels.
  const int ring_pixels = (43 - 17) * (33 - 17) - (41 - 19) * (31 - 19);
  EXPECT_EQ(Count(*canvas, {17, 17, 43, 33}, is_ring), ring_pixels);
  EXPECT_TRUE(is_ring(canvas->Pixel(42, 25)));  // over the blue sibling
  EXPECT_EQ(canvas->Pixel(43, 25), kBlue);
  EXPECT_EQ(canvas->Pixel(16, 25), 0u);
  // Nothing else but the sibling's remaining blue.
  EXPECT_EQ(Count(*canvas, {0, 0, 200, 100}, any), ring_pixels + (60 - 43) * 10);
}

// Left and top are the size less the offset, right and bottom the size plus it, none below 0. For
// size 2 and offset -3, 1 this gives 5, 1, 0, 3; the offset's own right and bottom, here 9, have
// no effect. Without a positive size there is no margin, whatever the offset.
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
    // The inner scope destroys the Graphics before the pixels are read, since GDI+ may hold
    // drawing back until then.
    auto g = canvas.graphics();
    // Painted before the translation, because `client` is in canvas coordinates while the tree
    // starts at 0, 0.
    PaintShadow(*g, client, 2, {1, 1, 0, 0}, 0xFF333333);
    auto root = Box(ControlKind::kVertical, {0, 0, 40, 30});
    root->SetBkImage("img/none.png");  // a transparent client shows no shadow through
    g->TranslateTransform(Gdiplus::REAL(m.left), Gdiplus::REAL(m.top));
    PaintTree(*g, *root, fonts_, images_);
  }
  // The client is {1, 1, 41, 31} and the moved rectangle {2, 2, 42, 32}. Pixel centres in columns
  // 42 and 43 lie 0.5 and 1.5 outside it, which at size 2 leaves 3/4 and 1/4 of the shadow.
  // Premultiplied, 0x33 becomes 0x26 and 0x0D.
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
    // This Graphics must be gone before PaintLayered opens its own on the same canvas, hence the
    // block.
    Gdiplus::SolidBrush red{Gdiplus::Color(kRed)};
    g->FillRectangle(&red, 0, 0, canvas.width(), canvas.height());
  }
  PaintLayered(canvas, *root, fonts_, images_, 2, {1, 1, 0, 0}, 0xFF333333);
  EXPECT_EQ(canvas.Pixel(1, 1), 0xFFFFFFFFu);    // the tree starts inside the margins
  // The last white pixel: the 40 x 10 strip moved by 1, 1 covers columns 1 to 40 and rows 1 to 10.
  EXPECT_EQ(canvas.Pixel(40, 10), 0xFFFFFFFFu);
  EXPECT_EQ(canvas.Pixel(20, 20), 0u);           // no shadow through a transparent client
  EXPECT_EQ(canvas.Pixel(41, 20), 0xFF333333u);  // the shadow right of the client
  // The corner stays empty although the edges beside it are shaded: its centre is about 2.1 pixels
  // from the moved rectangle's corner, more than the size of 2.
  EXPECT_EQ(canvas.Pixel(0, 0), 0u);
  EXPECT_EQ(Count(canvas, {0, 0, canvas.width(), canvas.height()}, [](uint32_t p) { return p == kRed; }), 0);
}

TEST_F(GdiplusPainterTest, IconIsMadeFromAPictureOfTheArchive) {
  files_["img/icon.png"] = SolidPng(32, 32, kRed);
  EXPECT_EQ(CreateIconFromPicture(images_, "img/missing.png"), nullptr);
  HICON icon = CreateIconFromPicture(images_, "img/icon.png");
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  // GetIconInfo hands out new bitmaps for colour and mask, which are the caller's to delete, apart
  // from the icon itself.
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
