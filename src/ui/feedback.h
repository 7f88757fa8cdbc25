#pragma once
// The feedback link: the maker's web feedback form, opened in the browser
// with the machine's and the install's state in the URL.

#include <string>

namespace velmora::ui {

// "state-{card_state}-code-{error_code}-d1-{detail_code_0}-d2-{detail_code_1}"
// from the global configuration.
std::string InstallStateText();

// The whole URL (UTF-8, values placed as they are, not percent-encoded).
std::string BuildFeedbackUrl(const std::string& device_id, const std::string& product, const std::string& state,
                             const std::string& extra);

// Builds the URL for this machine and opens it; a failure is ignored.
void OpenFeedbackPage();

}  // namespace velmora::ui
