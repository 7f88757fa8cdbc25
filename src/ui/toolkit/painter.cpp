/*
 * Paints a control tree onto a Cairo context and measures text with the same font setup. PaintTree
 * walks the tree depth first, so a parent lies under its children and an earlier sibling under a
 * later one, and adds the focus ring last. Pictures come from ImageCache, which keeps the decoded
 * surface, or the failure, under its path. Drawing and ShownText share CreateLayout and
 * TextToShow, so a shortened path reads the same in both.
 */
#include "ui/toolkit/painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "ui/toolkit/compact_path.h"
#include "ui/toolkit/focus_frame.h"
#include "ui/toolkit/resource_zip.h"

namespace velmora::ui {
namespace {

// Read position in a string it only borrows; the string must outlive the decoding.
struct PngReader {
  const std::string* data;
  size_t pos = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  // Cairo needs exactly `length` bytes, so a truncated picture ends in an error instead of a read
  // past the string.
  if (r->pos + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Takes 0xAARRGGBB with straight alpha, since Cairo premultiplies by itself: 0x80FF0000 becomes
// red 1.0 at alpha 128/255, about 0.5.
void SetColor(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

// Stretches the picture over the rectangle (what the skin's sizes are drawn for).
void DrawImage(cairo_t* cr, cairo_surface_t* img, Rect r, double clip_fraction = 1.0) {
  if (!img || r.width() <= 0 || r.height() <= 0) return;
  int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
  if (iw <= 0 || ih <= 0) return;
  cairo_save(cr);
  // The clip is set before the scaling, so it is in the control's pixels and cuts the picture
  // without squeezing it: a 100 wide bar at 0.25 shows the left 25 columns of the full-size
  // picture.
  cairo_rectangle(cr, r.left, r.top, r.width() * clip_fraction, r.height());
  cairo_clip(cr);
  cairo_translate(cr, r.left, r.top);
  cairo_scale(cr, double(r.width()) / iw, double(r.height()) / ih);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Paddings larger than the control give a zero or negative size, which DrawText tests before
// drawing.
Rect TextBox(const Control& c) {
  const Padding& tp = c.text_padding();
  const Rect& r = c.rect();
  return {r.left + tp.left, r.top + tp.top, r.right - tp.right, r.bottom - tp.bottom};
}

// The text as drawn: a path that does not fit loses its middle.
std::wstring TextToShow(PangoLayout* layout, const std::wstring& text, bool path_ellipsis, int width) {
  if (!path_ellipsis) return text;
  // Each candidate is measured by putting it into the layout, so the layout holds some candidate
  // afterwards and the caller has to set the final text again.
  return CompactPath(text, [&](const std::wstring& candidate) {
    const std::string utf8 = platform::WideToUtf8(candidate);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return w <= width;
  });
}

// Looks for the control's font, then font 1, then falls back to the defaults. The caller owns the
// layout and must unref it.
PangoLayout* CreateLayout(cairo_t* cr, const Control& c, const std::map<int, FontSpec>& fonts) {
  FontSpec spec;
  spec.family = "微软雅黑";
  if (auto it = fonts.find(c.font()); it != fonts.end()) spec = it->second;
  else if (auto first = fonts.find(1); first != fonts.end()) spec = first->second;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  // The skin names a Windows font; the CJK font of the system stands in.
  std::string family = spec.family + ",WenQuanYi Micro Hei,sans-serif";
  pango_font_description_set_family(desc, family.c_str());
  // An absolute size counts in device units, so the skin's size means pixels whatever the
  // resolution.
  pango_font_description_set_absolute_size(desc, spec.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, spec.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  return layout;
}

void DrawText(cairo_t* cr, const Control& c, const std::map<int, FontSpec>& fonts) {
  if (c.text().empty()) return;
  const Rect box = TextBox(c);
  if (box.width() <= 0 || box.height() <= 0) return;
  PangoLayout* layout = CreateLayout(cr, c, fonts);

  // Must come before the layout gets its width: with wrapping or ellipsizing active, the measured
  // width would no longer tell whether a candidate fits.
  std::string utf8 = platform::WideToUtf8(TextToShow(layout, c.text(), c.path_ellipsis(), box.width()));
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout, box.width() * PANGO_SCALE);
  if (c.word_wrap()) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(layout, c.halign() == HAlign::kCenter  ? PANGO_ALIGN_CENTER
                                     : c.halign() == HAlign::kRight ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
  // Measured after width and wrapping are set, so the height includes the wrapped lines.
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  int y = box.top;
  // Text taller than the box sticks out evenly and is clipped: a height of 30 in a box of 20
  // starts 5 pixels above it.
  if (c.valign() == VAlign::kCenter) y = box.top + (box.height() - th) / 2;
  else if (c.valign() == VAlign::kBottom) y = box.bottom - th;

  uint32_t color = c.CurrentTextColor();
  cairo_save(cr);
  cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
  cairo_clip(cr);
  SetColor(cr, color);
  cairo_move_to(cr, box.left, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

// An invisible control hides its whole subtree, as the return comes before the children.
void PaintControl(cairo_t* cr, const Control& c, const std::map<int, FontSpec>& fonts, ImageCache& images) {
  if (!c.visible()) return;
  const Rect& r = c.rect();
  if (c.bk_color() >> 24) {
    SetColor(cr, c.bk_color());
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_fill(cr);
  }
  if (!c.bk_image().empty()) DrawImage(cr, images.Get(c.bk_image()), r);
  if (c.kind() == ControlKind::kProgress) {
    // At least 1, so an empty range does not divide by zero. With 50 to 150 and a value of 75 the
    // fraction is 25/100.
    int span = std::max(1, c.max_value() - c.min_value());
    double fraction = double(c.value() - c.min_value()) / span;
    if (fraction > 0 && !c.fore_image().empty()) DrawImage(cr, images.Get(c.fore_image()), r, fraction);
  } else {
    const std::string& img = c.CurrentImage();
    if (!img.empty()) DrawImage(cr, images.Get(img), r);
  }
  DrawText(cr, c, fonts);
  for (auto& child : c.children()) PaintControl(cr, *child, fonts, images);
}

// Whole pixels only, so the ring is exactly its colour (no blended edge).
void DrawFocusFrame(cairo_t* cr, const Control& c) {
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetColor(cr, kFocusFrameColor);
  ForEachFocusFrameBar(c.rect(), [&](const Rect& bar) {
    cairo_rectangle(cr, bar.left, bar.top, bar.width(), bar.height());
  });
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

ImageCache::~ImageCache() {
  for (auto& [path, surface] : images_) {
    if (surface) cairo_surface_destroy(surface);
  }
}

// The surface stays owned by the cache; callers must not destroy it.
cairo_surface_t* ImageCache::Get(const std::string& path) {
  if (auto it = images_.find(path); it != images_.end()) return it->second;
  cairo_surface_t* surface = nullptr;
  if (const std::string* bytes = zip_.Find(path)) {
    PngReader reader{bytes};
    surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    // On failure Cairo returns an error surface, not a null pointer, hence the status check.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
  }
  // A failure is stored as nullptr too, so a bad path is not decoded again at the next paint.
  images_[path] = surface;
  return surface;
}

void PaintTree(cairo_t* cr, const Control& root, const std::map<int, FontSpec>& fonts, ImageCache& images) {
  PaintControl(cr, root, fonts, images);
  if (const Control* focused = ShownFocusedControl(root)) DrawFocusFrame(cr, *focused);
}

namespace {

// Runs `measure` on a layout in the control's font over a scratch surface.
template <typename Measure>
auto WithLayout(const Control& c, const std::map<int, FontSpec>& fonts, Measure measure) {
  // One pixel is enough: the surface only gives Pango a context, nothing is drawn.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = CreateLayout(cr, c, fonts);
  auto result = measure(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return result;
}

}  // namespace

// Applies the path shortening only; the end ellipsis that DrawText may add is not in the result.
std::wstring ShownText(const Control& c, const std::map<int, FontSpec>& fonts) {
  return WithLayout(c, fonts, [&](PangoLayout* layout) {
    return TextToShow(layout, c.text(), c.path_ellipsis(), TextBox(c).width());
  });
}

// The natural width of the full text, without path shortening, wrapping or the control's box.
int TextWidth(const Control& c, const std::map<int, FontSpec>& fonts) {
  return WithLayout(c, fonts, [&](PangoLayout* layout) {
    const std::string utf8 = platform::WideToUtf8(c.text());
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return w;
  });
}

}  // namespace velmora::ui
