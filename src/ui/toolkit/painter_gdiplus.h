#pragma once
// Draws a laid-out control tree with GDI+ into a 32-bit premultiplied ARGB
// surface (what UpdateLayeredWindow takes): background colours and images,
// button and check-box images by state, progress bars, text with the skin's
// fonts, colours, paddings and alignment, and the window's drop shadow. It
// draws what the Cairo painter draws, so the two platforms show one skin alike.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// GDI+ expects min and max from the Windows headers, which NOMINMAX removes.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/toolkit/control.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/resource_zip.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/text_measure.h"

namespace velmora::ui {

// GDI+ is usable while one of these lives (GdiplusStartup/GdiplusShutdown).
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool ok() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

// PNG pictures of the skin archive, decoded once into premultiplied bitmaps.
class GdiplusImageCache {
 public:
  // The bytes of an archive entry, nullptr when there is none.
  using Finder = std::function<const std::string*(const std::string& path)>;

  explicit GdiplusImageCache(Finder find) : find_(std::move(find)) {}
  explicit GdiplusImageCache(const ResourceZip& zip)
      : find_([&zip](const std::string& path) { return zip.Find(path); }) {}
  ~GdiplusImageCache();
  GdiplusImageCache(const GdiplusImageCache&) = delete;
  GdiplusImageCache& operator=(const GdiplusImageCache&) = delete;

  // nullptr when the archive has no such picture or it is not a PNG.
  Gdiplus::Bitmap* Get(const std::string& path);

 private:
  Finder find_;
  std::map<std::string, std::unique_ptr<Gdiplus::Bitmap>> images_;
};

// A top-down 32-bit premultiplied ARGB DIB section with a GDI+ bitmap over the
// same pixels: paint through graphics(), destroy that Graphics (or Flush it),
// then select bitmap() into a memory DC for UpdateLayeredWindow.
class LayeredCanvas {
 public:
  LayeredCanvas(int width, int height);
  ~LayeredCanvas();
  LayeredCanvas(const LayeredCanvas&) = delete;
  LayeredCanvas& operator=(const LayeredCanvas&) = delete;

  bool ok() const { return bits_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  HBITMAP bitmap() const { return dib_; }
  // Every pixel transparent again.
  void Clear();
  // A Graphics set up the way the painters expect (pixel-centred coordinates,
  // grey-scale anti-aliased text). nullptr when the canvas failed.
  std::unique_ptr<Gdiplus::Graphics> graphics();
  // 0xAARRGGBB, premultiplied; 0 outside the canvas.
  uint32_t Pixel(int x, int y) const;

 private:
  int width_, height_;
  HBITMAP dib_ = nullptr;
  uint32_t* bits_ = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> gdiplus_;
};

// The margin the drop shadow needs around the client area (from the skin's
// shadow size and offset; only the offset's left and top are used).
Padding ShadowMargins(int shadow_size, Padding shadow_offset);

// Draws the shadow of a client rectangle `client` (in the target's
// coordinates): the client shifted by the offset and grown by the size,
// fading out towards its edge. Nothing is drawn inside `client` itself.
void PaintShadow(Gdiplus::Graphics& g, Rect client, int shadow_size, Padding shadow_offset, uint32_t argb);

// Draws the tree with its origin at the Graphics' current origin (the caller
// translates by the shadow margins).
void PaintTree(Gdiplus::Graphics& g, const Control& root, const std::map<int, FontSpec>& fonts,
               GdiplusImageCache& images);

// One frame of a layered window: the canvas (client size plus ShadowMargins)
// cleared, the shadow around the client, the tree inside the margins.
void PaintLayered(LayeredCanvas& canvas, const Control& root, const std::map<int, FontSpec>& fonts,
                  GdiplusImageCache& images, int shadow_size, Padding shadow_offset, uint32_t shadow_argb);

// A window icon made from a picture of the archive; nullptr when there is no
// such picture. The caller destroys it with DestroyIcon.
HICON CreateIconFromPicture(GdiplusImageCache& images, const std::string& path);

}  // namespace velmora::ui
