// Draws a laid-out control tree with GDI+, control by control the way the
// Cairo painter does, so one skin looks the same on both platforms.

#include "ui/toolkit/focus_frame.h"
#include "ui/toolkit/gdiplus_text.h"
#include "ui/toolkit/painter_gdiplus.h"

namespace velmora::ui {
namespace {

Gdiplus::Color ToColor(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

// Pixel-centred coordinates (as Cairo's), crisp edges, grey-scale text: the
// target is a layered window, whose transparent pixels rule out ClearType.
void SetUp(Gdiplus::Graphics& g) {
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
}

// Stretches the picture over the rectangle (what the skin's sizes are drawn
// for); a progress bar shows only the left `clip_fraction` of it.
void DrawImage(Gdiplus::Graphics& g, Gdiplus::Bitmap* img, Rect r, double clip_fraction = 1.0) {
  if (!img || r.width() <= 0 || r.height() <= 0) return;
  const int iw = static_cast<int>(img->GetWidth()), ih = static_cast<int>(img->GetHeight());
  if (iw <= 0 || ih <= 0) return;
  const Gdiplus::GraphicsState saved = g.Save();
  g.IntersectClip(Gdiplus::RectF(Gdiplus::REAL(r.left), Gdiplus::REAL(r.top), Gdiplus::REAL(r.width() * clip_fraction),
                                 Gdiplus::REAL(r.height())));
  // At its own size a picture is copied pixel for pixel; stretched, its edge
  // pixels repeat instead of fading into transparency.
  const bool same_size = iw == r.width() && ih == r.height();
  g.SetInterpolationMode(same_size ? Gdiplus::InterpolationModeNearestNeighbor
                                   : Gdiplus::InterpolationModeHighQualityBilinear);
  const Gdiplus::Rect target(r.left, r.top, r.width(), r.height());
  if (same_size) {
    // The plain copy: image attributes would send it down GDI+'s slow path.
    g.DrawImage(img, target, 0, 0, iw, ih, Gdiplus::UnitPixel);
  } else {
    Gdiplus::ImageAttributes attributes;
    attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    g.DrawImage(img, target, 0, 0, iw, ih, Gdiplus::UnitPixel, &attributes);
  }
  g.Restore(saved);
}

// The keyboard's place (focus_frame.h), filled bar by bar: with smoothing
// off and whole-pixel rectangles the ring is exactly its colour.
void DrawFocusFrame(Gdiplus::Graphics& g, const Control& c) {
  Gdiplus::SolidBrush brush(ToColor(kFocusFrameColor));
  ForEachFocusFrameBar(c.rect(), [&](const Rect& bar) {
    g.FillRectangle(&brush, bar.left, bar.top, bar.width(), bar.height());
  });
}

void PaintControl(Gdiplus::Graphics& g, const Control& c, const std::map<int, FontSpec>& fonts,
                  GdiplusImageCache& images) {
  if (!c.visible()) return;
  const Rect& r = c.rect();
  if (c.bk_color() >> 24 && r.width() > 0 && r.height() > 0) {
    Gdiplus::SolidBrush brush(ToColor(c.bk_color()));
    g.FillRectangle(&brush, r.left, r.top, r.width(), r.height());
  }
  if (!c.bk_image().empty()) DrawImage(g, images.Get(c.bk_image()), r);
  if (c.kind() == ControlKind::kProgress) {
    const int span = std::max(1, c.max_value() - c.min_value());
    const double fraction = double(c.value() - c.min_value()) / span;
    if (fraction > 0 && !c.fore_image().empty()) DrawImage(g, images.Get(c.fore_image()), r, fraction);
  } else {
    const std::string& img = c.CurrentImage();
    if (!img.empty()) DrawImage(g, images.Get(img), r);
  }
  DrawControlText(g, c, fonts);
  for (auto& child : c.children()) PaintControl(g, *child, fonts, images);
}

}  // namespace

void PaintTree(Gdiplus::Graphics& g, const Control& root, const std::map<int, FontSpec>& fonts,
               GdiplusImageCache& images) {
  const Gdiplus::GraphicsState saved = g.Save();
  SetUp(g);
  PaintControl(g, root, fonts, images);
  if (const Control* focused = ShownFocusedControl(root)) DrawFocusFrame(g, *focused);
  g.Restore(saved);
}

void PaintLayered(LayeredCanvas& canvas, const Control& root, const std::map<int, FontSpec>& fonts,
                  GdiplusImageCache& images, int shadow_size, Padding shadow_offset, uint32_t shadow_argb) {
  canvas.Clear();
  auto g = canvas.graphics();
  if (!g) return;
  const Padding m = ShadowMargins(shadow_size, shadow_offset);
  const Rect client{m.left, m.top, canvas.width() - m.right, canvas.height() - m.bottom};
  PaintShadow(*g, client, shadow_size, shadow_offset, shadow_argb);
  g->TranslateTransform(Gdiplus::REAL(m.left), Gdiplus::REAL(m.top));
  PaintTree(*g, root, fonts, images);
  g->Flush(Gdiplus::FlushIntentionSync);
}

}  // namespace velmora::ui
