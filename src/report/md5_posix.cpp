/*
 * Computes the MD5 digest of a text with OpenSSL's one-call digest function.
 */
#include <openssl/evp.h>

#include "report/device_guid.h"

namespace velmora::report {

Guid Md5Raw(const std::string& text) {
  Guid out{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &len, EVP_md5(), nullptr);
  return out;
}

}  // namespace velmora::report
