#pragma once
// What the GDI+ painter's tests share: PNG pictures made at test time, a
// fixture with a GDI+ session and an in-memory picture archive, and painting
// a tree onto a transparent canvas.

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ui/toolkit/layout.h"
#include "ui/toolkit/painter_gdiplus.h"

namespace velmora::ui::gdiplus_test {

inline constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;

// PNG bytes of a picture whose pixel (x, y) is colour(x, y), encoded by GDI+.
inline std::string MakePng(int w, int h, const std::function<uint32_t(int, int)>& colour) {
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

inline std::string SolidPng(int w, int h, uint32_t argb) {
  return MakePng(w, h, [argb](int, int) { return argb; });
}

inline std::unique_ptr<Control> Box(ControlKind kind, Rect r) {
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

}  // namespace velmora::ui::gdiplus_test
