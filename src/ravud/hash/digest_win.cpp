/*
 * Computes MD5, SHA-1 or SHA-256 through Windows BCrypt. The constructor opens the algorithm
 * provider once and reset() puts a new hash object on it; update() feeds that object, and final()
 * writes the digest, sets digest_size_ and resets for the next input. Failure is kept as a null
 * handle instead of being reported: with a null hash, update() does nothing and final() leaves
 * digest_size_ at 0.
 */
#include <windows.h>
#include <bcrypt.h>

#include "ravud/hash/digest.h"

namespace ravud {

struct SystemDigest::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {
const wchar_t* AlgorithmId(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kMd5: return BCRYPT_MD5_ALGORITHM;
    case DigestAlgorithm::kSha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::kSha256: return BCRYPT_SHA256_ALGORITHM;
  }
  return nullptr;
}
}  // namespace

SystemDigest::SystemDigest(DigestAlgorithm algorithm) : state_(new State) {
  if (BCryptOpenAlgorithmProvider(&state_->alg, AlgorithmId(algorithm), nullptr, 0) != 0) {
    state_->alg = nullptr;
  }
  reset();
}

SystemDigest::~SystemDigest() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->alg != nullptr) BCryptCloseAlgorithmProvider(state_->alg, 0);
  delete state_;
}

// A fresh hash object each time: reusable ones need a newer Windows.
void SystemDigest::reset() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  if (state_->alg == nullptr ||
      BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    state_->hash = nullptr;
  }
}

void SystemDigest::update(const void* data, size_t length) {
  auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
  while (state_->hash != nullptr && length > 0) {
    // ULONG has 32 bits where size_t may have 64, so input goes in steps of at most 1 GiB: 2.5 GiB
    // takes steps of 1, 1 and 0.5 GiB.
    const ULONG step = static_cast<ULONG>(length > 0x40000000 ? 0x40000000 : length);
    if (BCryptHashData(state_->hash, p, step, 0) != 0) {
      BCryptDestroyHash(state_->hash);
      state_->hash = nullptr;  // a failed update gives no digest
      break;
    }
    p += step;
    length -= step;
  }
}

void SystemDigest::final() {
  // Zeroed first, so a failure in the chain below leaves a size of 0.
  digest_size_ = 0;
  DWORD size = 0;
  ULONG got = 0;
  if (state_->hash != nullptr &&
      BCryptGetProperty(state_->alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size,
                        &got, 0) == 0 &&
      size <= sizeof digest_ && BCryptFinishHash(state_->hash, digest_, size, 0) == 0) {
    digest_size_ = size;
  }
  reset();
}

}  // namespace ravud
