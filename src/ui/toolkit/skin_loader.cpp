/*
 * Turns a window's XML description into a WindowSkin: the window's own attributes, its fonts and a
 * tree of controls. LoadSkin parses the text, fills the window fields and hands the first child
 * with a known tag to BuildControl, which applies the attributes and calls itself for the
 * children. Malformed numbers and colours fall back to defaults; what fails the load is broken
 * XML, a missing Window element or the lack of a root control.
 */
#include "ui/toolkit/skin_loader.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace velmora::ui {
namespace {

// Splits at commas and skips spaces before each number: "664, 480" gives {664, 480}. A part
// without a number, or one too large for int, empties the whole result. So do an empty text and a
// trailing comma, because the loop's "<=" still visits the empty part at the end.
std::vector<int> ParseInts(std::string_view text) {
  std::vector<int> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view part = text.substr(pos, comma - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    int v = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc()) return {};
    out.push_back(v);
    // After the last part comma equals the text's size, so this steps past the end and stops the
    // loop.
    pos = comma + 1;
  }
  return out;
}

// Takes exactly four numbers in the order left, top, right, bottom; any other count gives a
// default Padding. "pos" and "caption" are read through it as well.
Padding ParsePadding(std::string_view text) {
  auto v = ParseInts(text);
  if (v.size() != 4) return {};
  return {v[0], v[1], v[2], v[3]};
}

Size ParseSize(std::string_view text) {
  auto v = ParseInts(text);
  if (v.size() != 2) return {};
  return {v[0], v[1]};
}

// Matches the tag exactly, case included. Callers skip elements for which this returns nullopt,
// which is how Font elements stay out of the control tree.
std::optional<ControlKind> KindOf(std::string_view tag) {
  static const std::pair<std::string_view, ControlKind> kinds[] = {
      {"Control", ControlKind::kControl},     {"VerticalLayout", ControlKind::kVertical},
      {"HorizontalLayout", ControlKind::kHorizontal}, {"Label", ControlKind::kLabel},
      {"Button", ControlKind::kButton},       {"Option", ControlKind::kOption},
      {"Edit", ControlKind::kEdit},           {"Progress", ControlKind::kProgress}};
  for (auto& [name, kind] : kinds) {
    if (name == tag) return kind;
  }
  return std::nullopt;
}

std::unique_ptr<Control> BuildControl(const pugi::xml_node& node, ControlKind kind) {
  auto c = std::make_unique<Control>(kind);
  // Buttons centre their text unless the skin says otherwise.
  HAlign h = kind == ControlKind::kButton ? HAlign::kCenter : HAlign::kLeft;
  VAlign v = VAlign::kCenter;
  int w = 0, ht = 0;
  std::optional<Rect> pos;
  // Most attributes take effect at once, in the order written. Size, alignment and "pos" are only
  // collected, since they are set together after the loop and "pos" may have to fill in for a
  // missing width or height.
  for (const pugi::xml_attribute& a : node.attributes()) {
    std::string_view n = a.name();
    std::string_view val = a.value();
    if (n == "name") c->set_name(std::string(val));
    else if (n == "text") c->SetText(platform::Utf8ToWide(val));
    else if (n == "textcolor") c->SetTextColor(ParseColor(val).value_or(0xFF000000));
    else if (n == "disabledtextcolor") c->SetDisabledTextColor(ParseColor(val).value_or(0));
    else if (n == "hottextcolor") c->SetHotTextColor(ParseColor(val).value_or(0));
    else if (n == "accname") c->set_accessible_name(platform::Utf8ToWide(val));
    else if (n == "for") c->set_label_for(std::string(val));
    else if (n == "default") c->set_default(val == "true");
    else if (n == "pathellipsis") c->SetPathEllipsis(val == "true");
    else if (n == "bkcolor" || n == "nativebkcolor") c->SetBkColor(ParseColor(val).value_or(0));
    else if (n == "visible") c->SetVisible(val != "false");
    else if (n == "enabled") c->SetEnabled(val != "false");
    else if (n == "selected") c->SetSelected(val == "true");
    else if (n == "bkimage") c->SetBkImage(std::string(val));
    else if (n == "normalimage") c->SetNormalImage(std::string(val));
    else if (n == "hotimage") c->SetHotImage(std::string(val));
    else if (n == "pushedimage") c->SetPushedImage(std::string(val));
    else if (n == "disabledimage") c->SetDisabledImage(std::string(val));
    else if (n == "selectedimage") c->SetSelectedImage(std::string(val));
    else if (n == "foreimage") c->SetForeImage(std::string(val));
    else if (n == "padding") c->SetPadding(ParsePadding(val));
    else if (n == "textpadding") c->SetTextPadding(ParsePadding(val));
    else if (n == "width") w = a.as_int();
    else if (n == "height") ht = a.as_int();
    else if (n == "font") c->SetFont(a.as_int(-1));
    else if (n == "wordbreak") c->SetWordWrap(val == "true");
    else if (n == "min") c->SetRange(a.as_int(), c->max_value());
    else if (n == "max") c->SetRange(c->min_value(), a.as_int(100));
    else if (n == "value") c->SetValue(a.as_int());
    else if (n == "pos") {
      Padding p = ParsePadding(val);
      pos = Rect{p.left, p.top, p.right, p.bottom};
    } else if (n == "align") {
      h = val == "center" ? HAlign::kCenter : val == "right" ? HAlign::kRight : HAlign::kLeft;
    } else if (n == "valign") {
      v = val == "top" ? VAlign::kTop : val == "bottom" ? VAlign::kBottom : VAlign::kCenter;
    }
  }
  if (pos) {
    // A floating control sits at "pos" in its parent; without float="true"
    // the position only gives the size.
    if (node.attribute("float").as_bool()) c->SetFloat(*pos);
    // An explicit width or height wins over "pos": with pos="10,20,110,50" and height="24" the
    // control becomes 100 by 24. A width of 0 counts as not given.
    if (w == 0) w = pos->width();
    if (ht == 0) ht = pos->height();
  }
  c->SetFixedSize(w, ht);
  c->SetAlign(h, v);
  for (const pugi::xml_node& child : node.children()) {
    // An element with an unknown tag is dropped together with everything inside it.
    if (auto k = KindOf(child.name())) c->Add(BuildControl(child, *k));
  }
  return c;
}

}  // namespace

// Reads hex colours as 0xAARRGGBB. Six digits are made opaque, so "#0080FF" gives 0xFF0080FF;
// eight digits keep their own alpha. The prefix goes first because the length check counts digits
// only.
std::optional<uint32_t> ParseColor(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  else if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.size() != 8 && text.size() != 6) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  // from_chars stops quietly at the first character that is not hex, so the end position is
  // compared too: "12345G" is refused.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  if (text.size() == 6) v |= 0xFF000000u;
  return v;
}

std::optional<WindowSkin> LoadSkin(std::string_view xml, std::string* error) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    if (error) *error = parsed.description();
    return std::nullopt;
  }
  pugi::xml_node win = doc.child("Window");
  if (!win) {
    if (error) *error = "no Window element";
    return std::nullopt;
  }
  WindowSkin skin;
  // pugixml returns an empty string for a missing attribute, so absent values run through the same
  // parsers and end as defaults.
  skin.size = ParseSize(win.attribute("size").value());
  skin.max_size = ParseSize(win.attribute("maxinfo").value());
  // Only the fourth number is kept: "0,0,0,36" gives a height of 36.
  skin.caption_height = ParsePadding(win.attribute("caption").value()).bottom;
  skin.shadow_size = win.attribute("shadowsize").as_int();
  // Read as a pair through ParseSize; width carries the horizontal offset and height the vertical
  // one.
  Size off = ParseSize(win.attribute("shadowposition").value());
  skin.shadow_offset = {off.width, off.height, 0, 0};
  skin.shadow_color = ParseColor(win.attribute("shadowcolor").value()).value_or(0);
  skin.icon = win.attribute("icon").value();
  skin.accessible_name = platform::Utf8ToWide(win.attribute("accname").value());
  skin.accessible_title = win.attribute("acctitle").value();
  for (const pugi::xml_node& f : win.children("Font")) {
    // A repeated id overwrites the earlier font, and a font without an id is stored under 0.
    skin.fonts[f.attribute("id").as_int()] =
        FontSpec{f.attribute("name").value(), f.attribute("size").as_int(14), f.attribute("bold").as_bool()};
  }
  for (const pugi::xml_node& child : win.children()) {
    if (auto k = KindOf(child.name())) {
      // The first known control becomes the root; any later sibling is ignored.
      skin.root = BuildControl(child, *k);
      break;
    }
  }
  if (!skin.root) {
    if (error) *error = "no root control";
    return std::nullopt;
  }
  return skin;
}

}  // namespace velmora::ui
