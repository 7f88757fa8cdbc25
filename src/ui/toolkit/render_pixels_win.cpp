#include "ui/toolkit/render_pixels.h"

#include "ui/toolkit/painter_gdiplus.h"

#include <objbase.h>
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {

Pixels RenderClientArea(const WindowBase& window) {
  Pixels out;
  const Size size = window.client_size();
  if (!window.root() || size.width <= 0 || size.height <= 0) return out;
  // Wine's GDI+ decodes pictures through a COM codec, which wants an
  // apartment on this thread; the program has one from start-up, a test
  // thread may not.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct ComScope {
    HRESULT hr;
    ~ComScope() {
      if (SUCCEEDED(hr)) CoUninitialize();
    }
  } com_scope{com};
  GdiplusSession session;  // after COM, before the pictures: they need GDI+
  if (!session.ok()) return out;
  GdiplusImageCache images(Toolkit::Get().skin());
  LayeredCanvas canvas(size.width, size.height);
  if (!canvas.ok()) return out;
  {
    auto g = canvas.graphics();
    if (!g) return out;
    PaintTree(*g, *window.root(), window.skin().fonts, images);
    g->Flush(Gdiplus::FlushIntentionSync);
  }
  out.width = size.width;
  out.height = size.height;
  out.argb.resize(size_t(size.width) * size_t(size.height));
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      out.argb[size_t(y) * size_t(size.width) + size_t(x)] = Unpremultiply(canvas.Pixel(x, y));
    }
  }
  return out;
}

}  // namespace velmora::ui
