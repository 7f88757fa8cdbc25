#pragma once
// Test helper: a fresh 1024-bit RSA key pair, made once per test process in a
// temporary folder (no key is ever committed), and the upload decoding that
// the service would do with it.

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace velmora::report::wire::testing {

struct TestKeyPair {
  velmora::testing::TempDir dir;
  std::string public_path;
  std::string private_path;
};

// Makes a new pair: "service_public.pem" (a public-key block) and
// "service_private.pem" in a fresh temporary folder. Throws when the system
// cannot make or write the key.
std::unique_ptr<TestKeyPair> MakeTestKeyPair();

// The pair shared by every test of the process.
inline const TestKeyPair& SharedTestKeys() {
  static const std::unique_ptr<TestKeyPair> pair = MakeTestKeyPair();
  return *pair;
}

}  // namespace velmora::report::wire::testing
