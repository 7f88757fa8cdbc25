/*
 * Builds a feedback URL from known settings and a known install state, then checks it in pieces.
 * The beginning and the end are compared exactly, while the middle, which depends on the machine,
 * is checked by pattern and by its number of separators.
 */
#include "ui/feedback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "config/global_config.h"
#include "support/temp_dir.h"

namespace velmora::ui {
namespace {

TEST(Feedback, UrlCarriesTheStateOfMachineAndInstall) {
  velmora::testing::TempPrefix prefix;
  velmora::testing::SetEnv("VELMORA_FEEDBACK_URL", "https://feedback.test");
  velmora::testing::SetEnv("VELMORA_AVATAR_URL", "https://feedback.test/logo.png");
  GlobalConfig& cfg = GlobalConfig::Get();
  // These values must be set before InstallStateText runs, as it reads them from the same
  // configuration object.
  cfg.card_state = 2;
  cfg.error_code = 2;
  cfg.detail_code_0 = 0;
  cfg.detail_code_1 = 0;
  const std::string state = InstallStateText();
  EXPECT_EQ(state, "state-2-code-2-d1-0-d2-0");
  const std::string id = "0123456789abcdef0123456789ab9f3a";
  const std::string url = BuildFeedbackUrl(id, "velmora-install", state, "");
  // The nickname ends in 9f3a, the last four characters of the id, while openid carries the id
  // whole.
  const std::string head = "https://feedback.test/product/440012?nickname=隐士9f3a"
                           "&avatar=\"https://feedback.test/logo.png\"&openid=" + id + "&clientInfo=";
  EXPECT_EQ(url.substr(0, head.size()), head) << url;
  // Windows 10 (a test prefix's, or under Wine, Wine's own build of it).
  const std::string tail = "&customInfo=velmora-install|state-2-code-2-d1-0-d2-0|null";
  // The build is left open as digits, and the bars are escaped because a plain one means
  // alternation.
  const std::regex versions_re(R"(&clientVersion=1\.0\.0\.0\|1\.0\.0\.0&osVersion=windows\|10\.0\.\d+&customInfo=)");
  EXPECT_TRUE(std::regex_search(url, versions_re)) << url;
  // Guards the subtraction below, which would wrap if the URL were shorter than the tail.
  ASSERT_GE(url.size(), tail.size());
  EXPECT_EQ(url.substr(url.size() - tail.size()), tail) << url;
  // clientInfo: CPU|adapters|whole GiB, exactly two bars.
  const size_t versions = url.find("&clientVersion=");
  ASSERT_NE(versions, std::string::npos) << url;
  // Cuts out just the clientInfo value, from the end of the head up to the next parameter.
  std::string info = url.substr(head.size(), versions - head.size());
  EXPECT_EQ(std::count(info.begin(), info.end(), '|'), 2) << info;
  // Empty parts of the custom information read "null".
  EXPECT_NE(BuildFeedbackUrl(id, "", "", "").find("&customInfo=null|null|null"), std::string::npos);
  // The configuration outlives this test, so the two nonzero values are put back for whatever runs
  // next in the process.
  cfg.card_state = 0;
  cfg.error_code = 0;
  velmora::testing::UnsetEnv("VELMORA_FEEDBACK_URL");
  velmora::testing::UnsetEnv("VELMORA_AVATAR_URL");
}

}  // namespace
}  // namespace velmora::ui
