#pragma once
// The installer's one dialog: a small skinned modal box with a title, a text,
// one or two buttons, a close button and the feedback link.

#include <string>

#include "ui/toolkit/window_base.h"

namespace velmora::ui {

// The button Enter presses while no other button has the focus.
enum class DefaultButton { kConfirm, kCancel };

class TinyMessageBox : public WindowBase {
 public:
  std::string ClassName() const override { return "velmora_install_messagebox"; }
  std::string SkinFile() const override { return "velmor_install_messagebox.xml"; }
  void InitWindow() override;
  void Notify(const Notification& n) override;

  // Title, content and the two buttons; an empty button text hides it, and a
  // lone confirm button moves to where the cancel button stands.
  void SetTexts(const std::wstring& title, const std::wstring& content, const std::wstring& confirm,
                const std::wstring& cancel);
  // The skin makes the confirm button the default; a question whose confirm
  // button ends something hands that role to the cancel button.
  void SetDefaultButton(DefaultButton which);

 private:
  Control* close_btn_ = nullptr;
  Control* confirm_btn_ = nullptr;
  Control* cancel_btn_ = nullptr;
  Control* title_label_ = nullptr;
  Control* content_label_ = nullptr;
  Control* feedback_icon_ = nullptr;
  Control* feedback_label_ = nullptr;
};

// Shows the box modally over `owner` (nullptr: over the screen) and returns
// 1 for the confirm button, -1 for cancel, 0 for the close button or any
// other way of closing it (also when the box cannot be built). Enter presses
// `default_button` unless Tab has put the focus on another button.
int ShowMessageBox(WindowBase* owner, const std::wstring& title, const std::wstring& content,
                   const std::wstring& confirm, const std::wstring& cancel,
                   DefaultButton default_button = DefaultButton::kConfirm);

}  // namespace velmora::ui
