// What every libcurl handle of the downloader is told.
#include "ravud/curl_options.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ravud {
namespace {

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

TEST(CurlOptions, HandlesSpeakOnlyHttpAndHttps) {
  // Port 1 on loopback: without the limit, libcurl would try to connect
  // (or name the protocol unsupported only where it was built without it).
  for (const char* url : {"gopher://127.0.0.1:1/_X%0d%0a", "dict://127.0.0.1:1/d:x", "file:///etc/hosts",
                          "ftp://127.0.0.1:1/x", "telnet://127.0.0.1:1", "smtp://127.0.0.1:1"}) {
    Handle curl(curl_easy_init(), curl_easy_cleanup);
    ASSERT_TRUE(curl);
    ASSERT_TRUE(RestrictToHttp(curl.get())) << "libcurl older than 7.85";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    EXPECT_EQ(curl_easy_perform(curl.get()), CURLE_UNSUPPORTED_PROTOCOL) << url;
  }
}

TEST(CurlOptions, OnlyHttpAndHttpsUrlsAreHttp) {
  const struct {
    const char* url;
    bool http;
  } cases[] = {
      {"http://127.0.0.1/a", true},       {"HTTPS://example.test/a", true},
      {"gopher://127.0.0.1:70/_x", false}, {"dict://127.0.0.1:2628/d:x", false},
      {"file:///etc/passwd", false},       {"ftp://127.0.0.1/a", false},
      {"127.0.0.1/a", false},              {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHttpUrl(c.url), c.http) << c.url;
}

TEST(CurlOptions, TlsOptionsAreAcceptedByLibcurl) {
  Handle curl(curl_easy_init(), curl_easy_cleanup);
  ASSERT_TRUE(curl);
  EXPECT_EQ(curl_easy_setopt(curl.get(), CURLOPT_SSL_OPTIONS, SslOptionBits()), CURLE_OK);
  // Revocation is never switched off altogether.
  EXPECT_EQ(SslOptionBits() & CURLSSLOPT_NO_REVOKE, 0);
}

}  // namespace
}  // namespace ravud
