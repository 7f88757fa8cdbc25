#pragma once
// A window's client area drawn by the platform's own painter (Cairo on Linux,
// GDI+ on Windows) into memory, without any display: what the screen would
// show, for checks of the colours actually drawn (the focus frame's contrast
// against the skin's pictures, for one).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/toolkit/geometry.h"

namespace velmora::ui {

class WindowBase;

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;  // 0xAARRGGBB, not premultiplied, row by row
  // 0 (transparent) outside the picture.
  uint32_t At(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0u : argb[size_t(y) * size_t(width) + size_t(x)];
  }
};

// The window's tree as it stands, at its client size, with the skin
// registered in the Toolkit. Empty when the window has no tree.
Pixels RenderClientArea(const WindowBase& window);

// Undoes premultiplied alpha (what both painters' surfaces hold).
inline uint32_t Unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 0 || a == 255) return a == 0 ? 0u : p;
  auto channel = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a); };
  return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

}  // namespace velmora::ui
