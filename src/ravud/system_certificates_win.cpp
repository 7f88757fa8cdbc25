#include <curl/curl.h>

#include "ravud/curl_options.h"

namespace ravud {

// The library carries the bundle path of the machine it was built on, which
// does not exist on Windows; without a bundle, Schannel verifies through the
// Windows certificate store.
void UseSystemCertificates(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
}

}  // namespace ravud
