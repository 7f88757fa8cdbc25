#include <gtest/gtest.h>
#include <shlwapi.h>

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

}  // namespace
}  // namespace velmora::ui
