#pragma once
// Builds a window description from skin XML: window attributes, fonts and
// the control tree.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/control.h"

namespace velmora::ui {

struct FontSpec {
  std::string family;
  int size = 14;  // pixels
  bool bold = false;
};

struct WindowSkin {
  Size size;
  Size max_size;
  int caption_height = 0;  // drag area at the top
  int shadow_size = 0;
  Padding shadow_offset;  // left/top used
  uint32_t shadow_color = 0;
  std::string icon;  // picture in the archive the window's icon comes from
  // What assistive technology calls the window: the text of the control
  // named by `accessible_title` while it has one, else `accessible_name`.
  std::wstring accessible_name;
  std::string accessible_title;
  std::map<int, FontSpec> fonts;
  std::unique_ptr<Control> root;
};

// "#ffA9A9A9", "ff4d4d4d", "0xff262626" -> 0xAARRGGBB; nullopt for anything else.
std::optional<uint32_t> ParseColor(std::string_view text);

// nullopt with `error` filled when the XML is malformed or has no root control.
std::optional<WindowSkin> LoadSkin(std::string_view xml, std::string* error = nullptr);

}  // namespace velmora::ui
