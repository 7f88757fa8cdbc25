#include "report/wire/aes_cbc_cipher.h"

#include "report/wire/aes_cbc.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

namespace velmora::report::wire {
namespace {

// One AES-CBC provider for the process (provider handles may be used from
// any thread); each call makes its own key object, so no cipher state is
// shared between calls.
BCRYPT_ALG_HANDLE AesCbcProvider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_AES_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    const wchar_t mode[] = BCRYPT_CHAIN_MODE_CBC;
    if (!BCRYPT_SUCCESS(BCryptSetProperty(h, BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                          sizeof mode, 0))) {
      BCryptCloseAlgorithmProvider(h, 0);
      return BCRYPT_ALG_HANDLE{};
    }
    return h;
  }();
  return provider;
}

}  // namespace

std::optional<std::vector<uint8_t>> RunAesCbc(bool encrypt, std::string_view key,
                                              std::span<const uint8_t> data) {
  const BCRYPT_ALG_HANDLE provider = AesCbcProvider();
  if (!provider) return std::nullopt;
  BCRYPT_KEY_HANDLE handle = nullptr;
  auto* raw_key = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &handle, nullptr, 0, raw_key,
                                                 static_cast<ULONG>(key.size()), 0)))
    return std::nullopt;
  // The key doubles as the initialisation vector; BCrypt updates the vector
  // it is given, so it gets a copy.
  UCHAR iv[kAesBlock];
  std::memcpy(iv, key.data(), kAesBlock);
  std::vector<uint8_t> out(data.size());
  ULONG written = 0;
  auto* in = const_cast<PUCHAR>(data.data());
  const auto in_size = static_cast<ULONG>(data.size());
  const NTSTATUS status =
      encrypt ? BCryptEncrypt(handle, in, in_size, nullptr, iv, sizeof iv, out.data(),
                              static_cast<ULONG>(out.size()), &written, 0)
              : BCryptDecrypt(handle, in, in_size, nullptr, iv, sizeof iv, out.data(),
                              static_cast<ULONG>(out.size()), &written, 0);
  BCryptDestroyKey(handle);
  if (!BCRYPT_SUCCESS(status)) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace velmora::report::wire
