#include <curl/curl.h>

#include "ravud/curl_options.h"

namespace ravud {

// OpenSSL: libcurl checks no revocation unless asked; nothing to relax.
long SslOptionBits() { return 0; }

// libcurl's built-in bundle is the system's certificate file.
void UseSystemCertificates(CURL*) {}

}  // namespace ravud
