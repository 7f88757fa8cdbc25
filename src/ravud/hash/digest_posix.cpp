/*
 * Runs the system digests on OpenSSL's EVP calls. The constructor and final() both end in reset(),
 * so the object can take a new message straight away.
 */
#include <openssl/evp.h>

#include "ravud/hash/digest.h"

namespace ravud {

struct SystemDigest::State {
  const EVP_MD* md;
  EVP_MD_CTX* ctx;
};

namespace {
const EVP_MD* Md(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kMd5: return EVP_md5();
    case DigestAlgorithm::kSha1: return EVP_sha1();
    case DigestAlgorithm::kSha256: return EVP_sha256();
  }
  return nullptr;
}
}  // namespace

SystemDigest::SystemDigest(DigestAlgorithm algorithm)
    : state_(new State{Md(algorithm), EVP_MD_CTX_new()}) {
  reset();
}

SystemDigest::~SystemDigest() {
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void SystemDigest::reset() {
  if (state_->ctx != nullptr) EVP_DigestInit_ex(state_->ctx, state_->md, nullptr);
}

void SystemDigest::update(const void* data, size_t length) {
  if (state_->ctx != nullptr && length > 0) EVP_DigestUpdate(state_->ctx, data, length);
}

void SystemDigest::final() {
  // Without a context the size stays 0, and hex() then gives an empty string.
  digest_size_ = 0;
  if (state_->ctx != nullptr) EVP_DigestFinal_ex(state_->ctx, digest_, &digest_size_);
  // Only the context restarts; digest_ and its size keep the result for hex() and bytes().
  reset();
}

}  // namespace ravud
