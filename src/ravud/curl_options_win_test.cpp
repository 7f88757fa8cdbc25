// Schannel's revocation check: best effort, as browsers do it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "ravud/curl_options.h"

namespace ravud {
namespace {

TEST(CurlOptionsWindows, RevocationIsCheckedBestEffort) {
  EXPECT_EQ(SslOptionBits(), CURLSSLOPT_REVOKE_BEST_EFFORT);
}

}  // namespace
}  // namespace ravud
