#pragma once
// What the platform's painter makes of a control's text, for code that must
// know it before the text is drawn: the text shown and the room it takes.

#include <map>
#include <string>

#include "ui/toolkit/control.h"
#include "ui/toolkit/skin_loader.h"

namespace velmora::ui {

// The text the painter draws for the control, after shortening a long path.
std::wstring ShownText(const Control& c, const std::map<int, FontSpec>& fonts);

// The width in pixels of the control's whole text laid out on one line in
// the control's font, as the painter lays it out (before any ellipsis). A
// text fits its control when this is at most the width inside the text
// padding.
int TextWidth(const Control& c, const std::map<int, FontSpec>& fonts);

}  // namespace velmora::ui
