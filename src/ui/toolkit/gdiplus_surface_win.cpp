// The GDI+ pieces around the painter: the session, the decoded pictures of
// the skin, the layered window's pixel surface, the drop shadow and the icon.

#include <shlwapi.h>

#include <cmath>
#include <cstring>

#include "ui/toolkit/painter_gdiplus.h"

namespace velmora::ui {
namespace {

// The size test comes first so that memcmp stays inside the data.
bool IsPng(const std::string& bytes) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  return bytes.size() > 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// Copies a decoded picture into a premultiplied bitmap of its own: GDI+ keeps
// reading the stream of a bitmap made from one, and premultiplied pixels are
// what the layered target blends fastest.
std::unique_ptr<Gdiplus::Bitmap> ToPargb(Gdiplus::Bitmap& decoded) {
  const int w = static_cast<int>(decoded.GetWidth()), h = static_cast<int>(decoded.GetHeight());
  if (w <= 0 || h <= 0) return nullptr;
  auto out = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
  if (out->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Rect all(0, 0, w, h);
  Gdiplus::BitmapData src{}, dst{};
  // Asking for the premultiplied format here makes GDI+ convert whatever format the picture was
  // decoded to, so the loop below is a plain copy.
  if (decoded.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &src) != Gdiplus::Ok) {
    return nullptr;
  }
  if (out->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &dst) != Gdiplus::Ok) {
    decoded.UnlockBits(&src);
    return nullptr;
  }
  for (int y = 0; y < h; ++y) {
    // Copied row by row because the two strides may differ; only the w * 4 bytes of pixels in a
    // row are meaningful.
    std::memcpy(static_cast<uint8_t*>(dst.Scan0) + y * dst.Stride, static_cast<const uint8_t*>(src.Scan0) + y * src.Stride,
                size_t(w) * 4);
  }
  out->UnlockBits(&dst);
  decoded.UnlockBits(&src);
  return out;
}

std::unique_ptr<Gdiplus::Bitmap> DecodePng(const std::string& bytes) {
  if (!IsPng(bytes)) return nullptr;
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (!stream) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  std::unique_ptr<Gdiplus::Bitmap> out;
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok) out = ToPargb(*decoded);
  // The decoded bitmap may still read from the stream, so it goes first.
  decoded.reset();
  stream->Release();
  return out;
}

// Expects a channel up to 255 and an alpha from 0 to 1, which keeps the rounded result within a
// byte.
uint8_t Scale(uint32_t channel, double alpha) { return static_cast<uint8_t>(std::lround(channel * alpha)); }

}  // namespace

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  // A zero token records a failed start, and the destructor then skips the shutdown. GDI+ objects
  // have to be gone before the session ends.
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

GdiplusImageCache::~GdiplusImageCache() = default;

// The cache keeps ownership of the returned bitmap. A picture that is missing or does not decode
// leaves a null entry, so later calls return null without looking it up again.
Gdiplus::Bitmap* GdiplusImageCache::Get(const std::string& path) {
  if (auto it = images_.find(path); it != images_.end()) return it->second.get();
  const std::string* bytes = find_ ? find_(path) : nullptr;
  auto& slot = images_[path];
  if (bytes) slot = DecodePng(*bytes);
  return slot.get();
}

LayeredCanvas::LayeredCanvas(int width, int height) : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  if (width_ == 0 || height_ == 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top-down rows, like GDI+ bitmaps
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib_ || !bits) return;
  // Wraps the DIB's memory instead of copying it, so GDI and GDI+ draw into the same pixels. Rows
  // of 32-bit pixels need no padding, hence the stride of width * 4.
  gdiplus_ = std::make_unique<Gdiplus::Bitmap>(width_, height_, width_ * 4, PixelFormat32bppPARGB,
                                               static_cast<BYTE*>(bits));
  if (gdiplus_->GetLastStatus() != Gdiplus::Ok) {
    gdiplus_.reset();
    return;
  }
  // Set only once both the DIB and its bitmap work, so the other methods can take a null pointer
  // as "no surface".
  bits_ = static_cast<uint32_t*>(bits);
  Clear();
}

LayeredCanvas::~LayeredCanvas() {
  // The bitmap uses the DIB's memory and must be destroyed before that memory is freed.
  gdiplus_.reset();
  if (dib_) DeleteObject(dib_);
}

void LayeredCanvas::Clear() {
  if (bits_) std::memset(bits_, 0, size_t(width_) * height_ * 4);
}

std::unique_ptr<Gdiplus::Graphics> LayeredCanvas::graphics() {
  if (!gdiplus_) return nullptr;
  auto g = std::make_unique<Gdiplus::Graphics>(gdiplus_.get());
  if (g->GetLastStatus() != Gdiplus::Ok) return nullptr;
  // With the half offset, whole-number coordinates fall on pixel edges, so a filled rectangle
  // covers exact pixels.
  g->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  // Greyscale smoothing, since ClearType does not produce usable alpha on a transparent surface.
  g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  return g;
}

uint32_t LayeredCanvas::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // GDI batches its drawing; flushing makes pending output reach the memory before it is read.
  GdiFlush();
  return bits_[size_t(y) * width_ + x];
}

// How far the shadow reaches beyond each side of the client. With size 10 and an offset of 2
// across and 3 down, the margins are 8 left, 7 top, 12 right and 13 bottom. An offset larger than
// the size gives 0 on the side it moves away from, not a negative margin.
Padding ShadowMargins(int shadow_size, Padding shadow_offset) {
  const int size = std::max(shadow_size, 0);
  if (size == 0) return {};
  return {std::max(0, size - shadow_offset.left), std::max(0, size - shadow_offset.top),
          std::max(0, size + shadow_offset.left), std::max(0, size + shadow_offset.top)};
}

// Builds the shadow in a temporary bitmap covering the client plus its margins, then blends just
// the surrounding band into the target. Nothing is drawn for an empty client, a size of zero or
// less, or a fully transparent colour.
void PaintShadow(Gdiplus::Graphics& g, Rect client, int shadow_size, Padding shadow_offset, uint32_t argb) {
  if (shadow_size <= 0 || client.width() <= 0 || client.height() <= 0 || (argb >> 24) == 0) return;
  const Padding m = ShadowMargins(shadow_size, shadow_offset);
  const Rect area{client.left - m.left, client.top - m.top, client.right + m.right, client.bottom + m.bottom};
  // The rectangle that casts the shadow: the client moved by the offset.
  const double sl = client.left + shadow_offset.left, st = client.top + shadow_offset.top;
  const double sr = client.right + shadow_offset.left, sb = client.bottom + shadow_offset.top;

  Gdiplus::Bitmap shadow(area.width(), area.height(), PixelFormat32bppPARGB);
  Gdiplus::Rect all(0, 0, area.width(), area.height());
  Gdiplus::BitmapData data{};
  if (shadow.LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return;
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, gr = (argb >> 8) & 0xFF, b = argb & 0xFF;
  for (int y = area.top; y < area.bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) + (y - area.top) * data.Stride);
    for (int x = area.left; x < area.right; ++x) {
      uint32_t& out = row[x - area.left];
      out = 0;
      if (client.Contains(x, y)) continue;  // never blended, see below
      // Opaque over the moved rectangle, fading linearly with the distance of
      // the pixel's centre from it, gone at the shadow's size.
      const double cx = x + 0.5, cy = y + 0.5;
      // Each max gives the distance outside the rectangle along one axis, or 0 within its span, so
      // corners fade in a rounded shape. With sr at 100 and size 10, pixel x = 104 beside the
      // right edge has dx 4.5 and strength 0.55; a colour alpha of 128 then yields 70.
      const double dx = std::max({sl - cx, 0.0, cx - sr}), dy = std::max({st - cy, 0.0, cy - sb});
      const double strength = 1.0 - std::sqrt(dx * dx + dy * dy) / shadow_size;
      if (strength <= 0) continue;
      const double alpha = a / 255.0 * strength;
      // The colour channels are scaled by the same alpha because the bitmap holds premultiplied
      // pixels.
      out = uint32_t(Scale(255, alpha)) << 24 | uint32_t(Scale(r, alpha)) << 16 | uint32_t(Scale(gr, alpha)) << 8 |
            Scale(b, alpha);
    }
  }
  shadow.UnlockBits(&data);
  const Gdiplus::GraphicsState saved = g.Save();
  // The copy is one to one; nearest neighbour keeps the empty client area from bleeding into the
  // shadow's edge.
  g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  // Only the band around the client is blended: above, below, left, right.
  const Rect strips[] = {{area.left, area.top, area.right, client.top},
                         {area.left, client.bottom, area.right, area.bottom},
                         {area.left, client.top, client.left, client.bottom},
                         {client.right, client.top, area.right, client.bottom}};
  // The side strips stop at the client's top and bottom, so the corners are not blended twice. A
  // side without a margin gives an empty strip and is skipped.
  for (const Rect& s : strips) {
    if (s.width() <= 0 || s.height() <= 0) continue;
    g.DrawImage(&shadow, Gdiplus::Rect(s.left, s.top, s.width(), s.height()), s.left - area.left, s.top - area.top,
                s.width(), s.height(), Gdiplus::UnitPixel);
  }
  g.Restore(saved);
}

// The icon is a separate object that the caller must release with DestroyIcon, while the picture
// stays with the cache. Null means the picture was unavailable or the conversion failed.
HICON CreateIconFromPicture(GdiplusImageCache& images, const std::string& path) {
  Gdiplus::Bitmap* picture = images.Get(path);
  if (!picture) return nullptr;
  HICON icon = nullptr;
  if (picture->GetHICON(&icon) != Gdiplus::Ok) return nullptr;
  return icon;
}

}  // namespace velmora::ui
