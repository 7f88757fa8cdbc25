#include <windows.h>
#include <bcrypt.h>

#include "report/device_guid.h"

namespace velmora::report {

Guid Md5Raw(const std::string& text) {
  static const BCRYPT_ALG_HANDLE md5 = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0))
               ? h
               : BCRYPT_ALG_HANDLE{};
  }();
  Guid out{};
  // Without a provider the digest stays all zeros, as for a GUID that could
  // not be made.
  if (md5)
    BCryptHash(md5, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
               static_cast<ULONG>(text.size()), out.data(), static_cast<ULONG>(out.size()));
  return out;
}

}  // namespace velmora::report
