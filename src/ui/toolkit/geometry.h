#pragma once
// Plain rectangles and paddings in client-area pixels.

namespace velmora::ui {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

// left, top, right, bottom - the order the skin writes them in.
struct Padding {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Padding&) const = default;
};

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

}  // namespace velmora::ui
