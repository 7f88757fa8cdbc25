#pragma once
// Text of a control drawn with GDI+ the way Pango lays it out for the Cairo
// painter: the same font choice, line height, baseline, wrapping, ellipsis
// and path shortening.

#include "ui/toolkit/painter_gdiplus.h"

namespace velmora::ui {

// The control's font: its own number, else font 1, else 微软雅黑 at 14 px.
std::unique_ptr<Gdiplus::Font> CreateSkinFont(const Control& c, const std::map<int, FontSpec>& fonts);

// The control's text as drawn in a box `width` pixels wide: a path that does
// not fit loses its middle.
std::wstring TextToShow(Gdiplus::Graphics& g, const Control& c, const Gdiplus::Font& font, int width);

// Draws the control's text inside its rectangle less its text padding.
void DrawControlText(Gdiplus::Graphics& g, const Control& c, const std::map<int, FontSpec>& fonts);

}  // namespace velmora::ui
