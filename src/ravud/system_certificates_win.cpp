#include <curl/curl.h>

#include "ravud/curl_options.h"

namespace ravud {

// Schannel checks revocation strictly by default: on a network that blocks
// the revocation servers every download would fail. Best effort still
// refuses a certificate known to be revoked.
long SslOptionBits() { return CURLSSLOPT_REVOKE_BEST_EFFORT; }

// The library carries the bundle path of the machine it was built on, which
// does not exist on Windows; without a bundle, Schannel verifies through the
// Windows certificate store.
void UseSystemCertificates(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
}

}  // namespace ravud
