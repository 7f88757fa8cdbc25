#include "ui/update_announcement.h"

#include "ui/report_events.h"

namespace velmora::ui {

void OldPcORVUpdateAnnouncement::InitWindow() {
  update_btn_ = FindControl("update_btn", ControlKind::kButton);
  if (update_btn_) update_btn_->SetText(L"立即更新");
}

void OldPcORVUpdateAnnouncement::Notify(const Notification& n) {
  if (n.type != "click" || !n.sender || n.sender != update_btn_) return;
  // The maker counts the button as an impression of the announcement.
  ReportImpression(true, "old_pcorv_update_announcement", "update_btn");
  Close(1);
}

}  // namespace velmora::ui
