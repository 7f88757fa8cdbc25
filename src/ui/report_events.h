#pragma once
// The installer's analytics events: card impressions ("dt_imp" / "dt_imp_end"),
// clicks ("dt_clck") and install errors ("dt_error", which the headless
// front-end also uses for its start and completion). Each operation fills the
// caller's map, adds the installer's common parameters last and hands the
// event to the reporting client; none waits for an upload. Values come from
// GlobalConfig at the moment of the call.

#include <cstdint>
#include <string>

#include "report/wire/upload.h"

namespace velmora::ui {

using report::ParamMap;

// "appid", "apptype", "channel_id", "build_id", "installer_version".
void AddCommonParams(ParamMap& params);

void ReportImpression(bool begun, const std::string& card_id, const std::string& element_id,
                      ParamMap params = {});
void ReportImpressionWithError(bool begun, const std::string& card_id,
                               const std::string& element_id, const std::string& source_card_id,
                               int32_t error_code, ParamMap params = {});
void ReportClick(const std::string& card_id, const std::string& element_id, ParamMap params = {});
void ReportClickWithSource(const std::string& card_id, const std::string& element_id,
                           const std::string& source_card_id, ParamMap params = {});
void ReportClickWithDuration(const std::string& card_id, const std::string& element_id,
                             const std::string& source_card_id, int32_t error_code,
                             int64_t duration_seconds, ParamMap params = {});
// "dt_error" on the installing card with the current component, the error and
// the detail codes.
void ReportError(ParamMap params = {});
// The headless front-end's "dt_error" with only "state" ("start" or "complete").
void ReportHeadlessState(const std::string& state);

// Impression sets of whole cards, begun when shown and ended when left.
void ReportStartCardImpressions(bool begun);
void ReportCustomCardImpressions(bool begun);
void ReportInstallingCardImpressions(bool begun);
void ReportCompleteCardImpressions(bool begun);
void ReportQuitCardImpressions(bool begun, const std::string& source_card_id);

}  // namespace velmora::ui
