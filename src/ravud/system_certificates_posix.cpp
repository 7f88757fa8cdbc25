#include <curl/curl.h>

#include "ravud/curl_options.h"

namespace ravud {

// libcurl's built-in bundle is the system's certificate file.
void UseSystemCertificates(CURL*) {}

}  // namespace ravud
