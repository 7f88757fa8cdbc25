// Draws a laid-out control tree with GDI+, control by control the way the
// Cairo painter does, so one skin looks the same on both platforms.

#include <cmath>

#include "platform/text.h"
#include "ui/toolkit/compact_path.h"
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
  Gdiplus::ImageAttributes attributes;
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  g.DrawImage(img, Gdiplus::Rect(r.left, r.top, r.width(), r.height()), 0, 0, iw, ih, Gdiplus::UnitPixel,
              &attributes);
  g.Restore(saved);
}

Rect TextBox(const Control& c) {
  const Padding& tp = c.text_padding();
  const Rect& r = c.rect();
  return {r.left + tp.left, r.top + tp.top, r.right - tp.right, r.bottom - tp.bottom};
}

// The control's font: its own number, else font 1, else 微软雅黑 at 14 px.
std::unique_ptr<Gdiplus::Font> CreateFont(const Control& c, const std::map<int, FontSpec>& fonts) {
  FontSpec spec;
  spec.family = "微软雅黑";
  if (auto it = fonts.find(c.font()); it != fonts.end()) spec = it->second;
  else if (auto first = fonts.find(1); first != fonts.end()) spec = first->second;
  const int style = spec.bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
  const std::wstring family = platform::Utf8ToWide(spec.family);
  auto font = std::make_unique<Gdiplus::Font>(family.c_str(), Gdiplus::REAL(spec.size), style, Gdiplus::UnitPixel);
  if (font->GetLastStatus() == Gdiplus::Ok) return font;
  // A system without the skin's font still shows the text.
  return std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), Gdiplus::REAL(spec.size), style,
                                         Gdiplus::UnitPixel);
}

// Typographic layout (no GDI+ padding around the text, as Pango's), lines that
// reach past the box still drawn (the box clips them), one line with an
// ellipsis at its end unless the control wraps.
std::unique_ptr<Gdiplus::StringFormat> CreateFormat(const Control& c, bool for_measuring) {
  auto format = std::make_unique<Gdiplus::StringFormat>(Gdiplus::StringFormat::GenericTypographic());
  INT flags = (format->GetFormatFlags() & ~Gdiplus::StringFormatFlagsLineLimit) | Gdiplus::StringFormatFlagsNoClip |
              Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
  if (for_measuring || !c.word_wrap()) flags |= Gdiplus::StringFormatFlagsNoWrap;
  format->SetFormatFlags(flags);
  format->SetTrimming(!for_measuring && !c.word_wrap() ? Gdiplus::StringTrimmingEllipsisCharacter
                                                       : Gdiplus::StringTrimmingNone);
  format->SetAlignment(for_measuring                     ? Gdiplus::StringAlignmentNear
                       : c.halign() == HAlign::kCenter ? Gdiplus::StringAlignmentCenter
                       : c.halign() == HAlign::kRight  ? Gdiplus::StringAlignmentFar
                                                       : Gdiplus::StringAlignmentNear);
  return format;
}

Gdiplus::RectF Measure(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font,
                       const Gdiplus::StringFormat& format, float width) {
  Gdiplus::RectF bounds;
  g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::RectF(0, 0, width, 1e6f), &format,
                  &bounds);
  return bounds;
}

// The text as drawn: a path that does not fit loses its middle.
std::wstring TextToShow(Gdiplus::Graphics& g, const Control& c, const Gdiplus::Font& font, int width) {
  if (!c.path_ellipsis()) return c.text();
  const auto format = CreateFormat(c, true);
  return CompactPath(c.text(), [&](const std::wstring& candidate) {
    return std::ceil(Measure(g, candidate, font, *format, 1e6f).Width) <= width;
  });
}

void DrawText(Gdiplus::Graphics& g, const Control& c, const std::map<int, FontSpec>& fonts) {
  if (c.text().empty()) return;
  const Rect box = TextBox(c);
  if (box.width() <= 0 || box.height() <= 0) return;
  const auto font = CreateFont(c, fonts);
  const std::wstring text = TextToShow(g, c, *font, box.width());
  const auto format = CreateFormat(c, false);

  const float width = Gdiplus::REAL(box.width());
  const int th = static_cast<int>(std::ceil(Measure(g, text, *font, *format, width).Height));
  int y = box.top;
  if (c.valign() == VAlign::kCenter) y = box.top + (box.height() - th) / 2;
  else if (c.valign() == VAlign::kBottom) y = box.bottom - th;

  const Gdiplus::GraphicsState saved = g.Save();
  g.IntersectClip(Gdiplus::Rect(box.left, box.top, box.width(), box.height()));
  Gdiplus::SolidBrush brush(ToColor(c.CurrentTextColor()));
  // Tall enough for every line; the clip above keeps them inside the box.
  const float height = Gdiplus::REAL(std::max(th, box.bottom - y) + 1);
  g.DrawString(text.c_str(), static_cast<INT>(text.size()), font.get(),
               Gdiplus::RectF(Gdiplus::REAL(box.left), Gdiplus::REAL(y), width, height), format.get(), &brush);
  g.Restore(saved);
}

// The keyboard's place: a thin dotted frame just around the control, one
// pixel away from it, every other pixel of the way round drawn. Dots rather
// than a dashed pen: pens are placed differently by GDI+ implementations.
void DrawFocusFrame(Gdiplus::Graphics& g, const Rect& r) {
  Gdiplus::SolidBrush brush(ToColor(0xFF595959));
  const int left = r.left - 2, top = r.top - 2, right = r.right + 1, bottom = r.bottom + 1;
  const int w = right - left, h = bottom - top;
  auto dot = [&](int x, int y, int step) {
    if (step % 2 == 0) g.FillRectangle(&brush, x, y, 1, 1);
  };
  // Clockwise from the top-left corner, like the dash of a stroked rectangle.
  for (int x = left; x < right; ++x) dot(x, top, x - left);
  for (int y = top; y < bottom; ++y) dot(right, y, w + (y - top));
  for (int x = right; x > left; --x) dot(x, bottom, w + h + (right - x));
  for (int y = bottom; y > top; --y) dot(left, y, 2 * w + h + (bottom - y));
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
  DrawText(g, c, fonts);
  if (c.focused()) DrawFocusFrame(g, r);
  for (auto& child : c.children()) PaintControl(g, *child, fonts, images);
}

}  // namespace

void PaintTree(Gdiplus::Graphics& g, const Control& root, const std::map<int, FontSpec>& fonts,
               GdiplusImageCache& images) {
  const Gdiplus::GraphicsState saved = g.Save();
  SetUp(g);
  PaintControl(g, root, fonts, images);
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

std::wstring ShownText(const Control& c, const std::map<int, FontSpec>& fonts) {
  Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppPARGB);
  Gdiplus::Graphics g(&scratch);
  SetUp(g);
  const auto font = CreateFont(c, fonts);
  return TextToShow(g, c, *font, TextBox(c).width());
}

}  // namespace velmora::ui
