// The Windows HTTP client against a TLS far end that the host runs (nginx,
// started by https_check_test.sh, since no Windows-side TLS server is at
// hand): a server whose certificate the system does not trust is
// refused; the CA file named by VELMORA_CA_FILE makes it trusted; a CA file
// that did not sign it, or that cannot be read, keeps the refusal.
//
// Environment: HTTPS_CHECK_URL (https://localhost:PORT/, a certificate for
// localhost signed by the CA), HTTPS_CHECK_OTHER_NAME_URL (a certificate the
// same CA signed for another host name), HTTPS_CHECK_CA and
// HTTPS_CHECK_OTHER_CA (Windows paths of PEM files), HTTPS_CHECK_DIR (a
// Windows folder to write into).

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/http/http_client.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

TEST(HttpsCheck, RefusesUntrustedServersAndTrustsTheConfiguredCa) {
  const std::string url = Env("HTTPS_CHECK_URL");
  ASSERT_FALSE(url.empty()) << "run through https_check_test.sh";
  const std::filesystem::path dir(Env("HTTPS_CHECK_DIR"));
  const struct {
    const char* what;
    std::string url;
    std::string ca_file;
    bool ok;
    DWORD error;  // when refused; 0: any refusal
  } cases[] = {
      {"no CA file", url, "", false, 0},
      {"the signing CA", url, Env("HTTPS_CHECK_CA"), true, 0},
      {"another CA", url, Env("HTTPS_CHECK_OTHER_CA"), false, 0},
      {"a missing CA file", url, "C:\\no\\such\\ca.pem", false, ERROR_FILE_NOT_FOUND},
      {"the signing CA, another host name", Env("HTTPS_CHECK_OTHER_NAME_URL"), Env("HTTPS_CHECK_CA"), false, 0},
  };
  for (const auto& c : cases) {
    velmora::testing::SetEnv("VELMORA_CA_FILE", c.ca_file);
    const std::filesystem::path body = dir / "body";
    std::filesystem::remove(body);
    const HttpResult r = HttpClient().GetToFile(c.url, body, nullptr);
    EXPECT_EQ(r.ok, c.ok) << c.what << ": error " << r.error;
    EXPECT_EQ(std::filesystem::exists(body), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(r.status, 200) << c.what;
      EXPECT_EQ(velmora::testing::ReadFile(body), "secure") << c.what;
    } else {
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_NE(r.error, 0u) << c.what;
      if (c.error != 0) {
        EXPECT_EQ(r.error, c.error) << c.what;
      }
      // A refused server gets no POST answer read either.
      const HttpResult post = HttpClient().Post(c.url, "{}", {{"Content-Length", "2"}});
      EXPECT_FALSE(post.ok) << c.what << " (POST)";
      EXPECT_EQ(post.error, r.error) << c.what << " (POST)";
    }
  }
}

}  // namespace
}  // namespace velmora::engine
