/*
 * Builds and runs the modal question box. ShowMessageBox creates the window first, since
 * InitWindow must find the controls before the texts and the default button can be applied, and
 * then blocks in ShowModal. Notify ends that wait by closing with the result of the clicked
 * button.
 */
#include "ui/message_box.h"

#include "ui/feedback.h"

namespace velmora::ui {

void TinyMessageBox::InitWindow() {
  close_btn_ = FindControl("close_btn", ControlKind::kButton);
  confirm_btn_ = FindControl("confirm_btn", ControlKind::kButton);
  cancel_btn_ = FindControl("cancel_btn", ControlKind::kButton);
  title_label_ = FindControl("title_label", ControlKind::kLabel);
  content_label_ = FindControl("content_label", ControlKind::kLabel);
  feedback_icon_ = FindControl("feedback_icon", ControlKind::kButton);
  feedback_label_ = FindControl("feedback_label", ControlKind::kButton);
}

void TinyMessageBox::SetTexts(const std::wstring& title, const std::wstring& content, const std::wstring& confirm,
                              const std::wstring& cancel) {
  if (title_label_) title_label_->SetText(title);
  if (content_label_) content_label_->SetText(content);
  if (confirm_btn_) {
    if (confirm.empty()) confirm_btn_->SetVisible(false);
    else confirm_btn_->SetText(confirm);
  }
  if (cancel_btn_) {
    if (cancel.empty()) {
      cancel_btn_->SetVisible(false);
      // The confirm button moves right, from a left padding of 90 to 210, into the place the
      // hidden cancel button leaves.
      if (confirm_btn_) confirm_btn_->SetPadding({210, 0, 0, 0});
    } else {
      cancel_btn_->SetText(cancel);
    }
  }
}

void TinyMessageBox::SetDefaultButton(DefaultButton which) {
  // Both buttons are set on every call, so the role moves and is not held by two at once.
  if (confirm_btn_) confirm_btn_->set_default(which == DefaultButton::kConfirm);
  if (cancel_btn_) cancel_btn_->set_default(which == DefaultButton::kCancel);
}

void TinyMessageBox::Notify(const Notification& n) {
  if (n.type != "click" || !n.sender) return;
  if (n.sender == close_btn_) Close(0);
  else if (n.sender == confirm_btn_) Close(1);
  else if (n.sender == cancel_btn_) Close(-1);
  else if (n.sender == feedback_icon_ || n.sender == feedback_label_) OpenFeedbackPage();
}

int ShowMessageBox(WindowBase* owner, const std::wstring& title, const std::wstring& content,
                   const std::wstring& confirm, const std::wstring& cancel, DefaultButton default_button) {
  TinyMessageBox box;
  if (!box.Create(owner, "velmora_install_messagebox", true)) return 0;
  box.SetTexts(title, content, confirm, cancel);
  box.SetDefaultButton(default_button);
  box.CenterWindow();
  return box.ShowModal();
}

}  // namespace velmora::ui
