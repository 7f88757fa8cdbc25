#pragma once
// The headless front-end's analytics events ("dt_error"): its start and
// completion, and an install error.

#include <string>

namespace velmora {

// "dt_error" with "state" and the installer's common event parameters.
void ReportHeadlessState(const std::string& state);
// "dt_error" with the page, card, current component, error and detail codes.
void ReportInstallError();

}  // namespace velmora
