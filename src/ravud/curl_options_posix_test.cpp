// OpenSSL checks no revocation unless asked: nothing to relax.
#include <gtest/gtest.h>

#include "ravud/curl_options.h"

namespace ravud {
namespace {

TEST(CurlOptionsPosix, NoRevocationBitsForOpenSsl) { EXPECT_EQ(SslOptionBits(), 0); }

}  // namespace
}  // namespace ravud
