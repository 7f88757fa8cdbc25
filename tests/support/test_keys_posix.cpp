#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "report/wire/test_keys.h"

namespace velmora::report::wire::testing {
namespace {

void WritePem(const std::string& path, EVP_PKEY* key, bool is_private) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "w"), BIO_free);
  const int ok = bio && (is_private ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr,
                                                               0, nullptr, nullptr)
                                    : PEM_write_bio_PUBKEY(bio.get(), key));
  if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::unique_ptr<TestKeyPair> MakeTestKeyPair() {
  auto pair = std::make_unique<TestKeyPair>();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
  if (!key) throw std::runtime_error("RSA key generation failed");
  pair->public_path = (pair->dir / "service_public.pem").string();
  pair->private_path = (pair->dir / "service_private.pem").string();
  WritePem(pair->public_path, key.get(), false);
  WritePem(pair->private_path, key.get(), true);
  return pair;
}

}  // namespace velmora::report::wire::testing
