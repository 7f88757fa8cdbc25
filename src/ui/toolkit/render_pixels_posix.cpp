/*
 * Paints a window's control tree with Cairo into an ARGB32 surface in memory and copies it out as
 * pixels with straight alpha. A window without a tree or without area gives an empty result before
 * any surface is made.
 */
#include "ui/toolkit/render_pixels.h"

#include <cstring>

#include "ui/toolkit/painter.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {

Pixels RenderClientArea(const WindowBase& window) {
  Pixels out;
  const Size size = window.client_size();
  if (!window.root() || size.width <= 0 || size.height <= 0) return out;
  ImageCache images(Toolkit::Get().skin());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
  cairo_t* cr = cairo_create(surface);
  PaintTree(cr, *window.root(), window.skin().fonts, images);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  out.width = size.width;
  out.height = size.height;
  out.argb.resize(size_t(size.width) * size_t(size.height));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride is in bytes and may exceed width * 4, so source rows are stepped by it while the
  // result is packed without gaps.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      uint32_t p = 0;
      std::memcpy(&p, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);  // native-endian ARGB32
      out.argb[size_t(y) * size_t(size.width) + size_t(x)] = Unpremultiply(p);
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace velmora::ui
