#pragma once
// One node of a skinned window's control tree: layouts, labels, buttons,
// check-box options, a single-line edit and a progress bar. The properties
// are the ones the windows change at run time; every change asks the owning
// window to lay out and redraw again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/geometry.h"

namespace velmora::ui {

enum class ControlKind { kControl, kVertical, kHorizontal, kLabel, kButton, kOption, kEdit, kProgress };

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };

// The images of a button in its four looks.
struct StateImages {
  std::string normal, hot, pushed, disabled;
};

class Control {
 public:
  explicit Control(ControlKind kind) : kind_(kind) {}
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind kind() const { return kind_; }
  bool IsLayout() const { return kind_ == ControlKind::kVertical || kind_ == ControlKind::kHorizontal; }
  // Buttons and options react to the mouse, and so does a label that stands
  // for a check box; everything else is decoration.
  bool IsInteractive() const {
    return kind_ == ControlKind::kButton || kind_ == ControlKind::kOption || !label_for_.empty();
  }
  // Buttons and options take the keyboard focus (a label passes its clicks on).
  bool IsFocusable() const { return kind_ == ControlKind::kButton || kind_ == ControlKind::kOption; }

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // Run-time properties.
  const std::wstring& text() const { return text_; }
  void SetText(std::wstring text);
  uint32_t text_color() const { return text_color_; }  // 0xAARRGGBB
  void SetTextColor(uint32_t argb);
  uint32_t disabled_text_color() const { return disabled_text_color_; }
  void SetDisabledTextColor(uint32_t argb);
  uint32_t hot_text_color() const { return hot_text_color_; }
  void SetHotTextColor(uint32_t argb);
  // The colour the text is drawn in now, by the control's state.
  uint32_t CurrentTextColor() const;
  bool visible() const { return visible_; }
  void SetVisible(bool visible);
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  const std::string& bk_image() const { return bk_image_; }
  void SetBkImage(std::string path);
  uint32_t bk_color() const { return bk_color_; }
  void SetBkColor(uint32_t argb);
  const StateImages& images() const { return images_; }
  void SetNormalImage(std::string path);
  void SetHotImage(std::string path);
  void SetPushedImage(std::string path);
  void SetDisabledImage(std::string path);
  const std::string& selected_image() const { return selected_image_; }
  void SetSelectedImage(std::string path);
  const std::string& fore_image() const { return fore_image_; }
  void SetForeImage(std::string path);
  const Padding& padding() const { return padding_; }
  void SetPadding(Padding padding);
  const Padding& text_padding() const { return text_padding_; }
  void SetTextPadding(Padding padding);
  bool selected() const { return selected_; }
  void SetSelected(bool selected);
  // Progress value, clamped into [min, max] (0-100 unless the skin says otherwise).
  int value() const { return value_; }
  void SetValue(int value);
  int min_value() const { return min_; }
  int max_value() const { return max_; }
  void SetRange(int min, int max);

  // Layout properties (0 = take what the parent gives).
  int fixed_width() const { return width_; }
  int fixed_height() const { return height_; }
  void SetFixedSize(int width, int height);
  bool is_float() const { return float_; }
  const Rect& float_pos() const { return float_pos_; }
  void SetFloat(Rect pos);
  int font() const { return font_; }
  void SetFont(int font);
  HAlign halign() const { return halign_; }
  VAlign valign() const { return valign_; }
  void SetAlign(HAlign h, VAlign v);
  bool word_wrap() const { return word_wrap_; }
  void SetWordWrap(bool wrap);
  // A path too long for the box loses its middle, so its end stays in view.
  bool path_ellipsis() const { return path_ellipsis_; }
  void SetPathEllipsis(bool on);

  // What assistive technology calls the control when its text does not say
  // it (icon-only buttons, the path box, the progress bar); from the skin.
  const std::wstring& accessible_name() const { return accessible_name_; }
  void set_accessible_name(std::wstring name) { accessible_name_ = std::move(name); }

  // The skin name of the check box a label's clicks go to ("" for none).
  const std::string& label_for() const { return label_for_; }
  void set_label_for(std::string name) { label_for_ = std::move(name); }
  // The button Enter presses when no other button has the focus.
  bool is_default() const { return default_; }
  void set_default(bool on) { default_ = on; }
  // Drawn with a focus frame (kept by the window).
  bool focused() const { return focused_; }
  void SetFocused(bool focused);

  // Mouse state, kept by the window.
  bool hot() const { return hot_; }
  bool pushed() const { return pushed_; }
  void SetMouseState(bool hot, bool pushed);

  // The image a button shows now, by its state.
  const std::string& CurrentImage() const;

  // Where layout put it, in client coordinates.
  const Rect& rect() const { return rect_; }
  void set_rect(Rect r) { rect_ = r; }

  Control* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Control>>& children() const { return children_; }
  Control* Add(std::unique_ptr<Control> child);

  // Depth-first search by skin name in this subtree (this node included).
  Control* Find(const std::string& name);
  // Visible here and in every ancestor.
  bool IsShown() const;

  // Called after any change that needs layout and a redraw; set by the window.
  void set_on_change(std::function<void()>* on_change) { on_change_ = on_change; }

 private:
  void Changed();

  ControlKind kind_;
  std::string name_;
  std::wstring text_;
  uint32_t text_color_ = 0xFF000000;
  uint32_t disabled_text_color_ = 0;  // 0: same as text_color_
  uint32_t hot_text_color_ = 0;       // 0: same as text_color_
  bool visible_ = true;
  bool enabled_ = true;
  std::string bk_image_;
  uint32_t bk_color_ = 0;
  StateImages images_;
  std::string selected_image_;
  std::string fore_image_;
  Padding padding_;
  Padding text_padding_;
  bool selected_ = false;
  int value_ = 0, min_ = 0, max_ = 100;
  int width_ = 0, height_ = 0;
  bool float_ = false;
  Rect float_pos_;
  int font_ = -1;
  HAlign halign_ = HAlign::kLeft;
  VAlign valign_ = VAlign::kCenter;
  bool word_wrap_ = false;
  bool path_ellipsis_ = false;
  std::wstring accessible_name_;
  std::string label_for_;
  bool default_ = false;
  bool focused_ = false;
  bool hot_ = false, pushed_ = false;
  Rect rect_;
  Control* parent_ = nullptr;
  std::vector<std::unique_ptr<Control>> children_;
  std::function<void()>* on_change_ = nullptr;
};

}  // namespace velmora::ui
