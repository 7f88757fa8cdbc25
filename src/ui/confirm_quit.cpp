/*
 * Asks the quit question in a message box and reports it in a fixed order: impression on, one
 * click event for the answer, impression off. The box returns 1 for quit, 0 for its close button
 * and -1 for cancel, and only a positive result lets the caller quit.
 */
#include "ui/confirm_quit.h"

#include "config/global_config.h"
#include "ui/message_box.h"
#include "ui/report_events.h"
#include "ui/toolkit/first_frame_mark.h"

namespace velmora::ui {

bool ConfirmQuit(WindowBase* owner, const std::string& source_card, int64_t install_start_ticks,
                 int64_t (*now)()) {
  constexpr const char* kCard = "quit_install_card";
  ReportQuitCardImpressions(true, source_card);
  // Enter answers 取消 and Esc closes the box: neither key alone ends an
  // install; quitting takes a deliberate press of 退出.
  const int result = ShowMessageBox(owner, L"退出安装", L"确定要退出安装HalvornOrvistore程序吗？", L"退出", L"取消",
                                    DefaultButton::kCancel);
  MarkExitStep("quit-answered");
  GlobalConfig& cfg = GlobalConfig::Get();
  if (result == -1) {
    ReportClickWithSource(kCard, "cancel_btn", source_card);
  } else if (result == 0) {
    ReportClickWithSource(kCard, "close_btn", source_card);
  } else if (result == 1 && cfg.card_state == 2) {
    // The clock is read only in this branch, after the box has returned, so the seconds include
    // the time the question stood open.
    ReportClickWithDuration(kCard, "confirm_btn", source_card, cfg.error_code,
                            WholeSeconds(install_start_ticks, now()));
  } else if (result == 1) {
    ReportClickWithSource(kCard, "confirm_btn", source_card);
  }
  ReportQuitCardImpressions(false, source_card);
  return result > 0;
}

}  // namespace velmora::ui
