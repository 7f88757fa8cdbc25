#pragma once
// The service side of an upload, for the local collector and for tests:
// checks the frame, unwraps "kel_key" with the service's private key, opens
// the body and decodes the RequestPackage.

#include <optional>
#include <span>
#include <string>

#include "report/wire/packages.h"
#include "report/wire/rsa_keys.h"

namespace velmora::report::wire {

struct DecodedUpload {
  TextPairs header;         // as sent, in order
  std::string session_key;  // what the answer must be sealed with
  RequestPackage request;
};

// nullopt with a short reason in `error` (never containing key material).
std::optional<DecodedUpload> DecodeUpload(const RsaKey& private_key,
                                          std::span<const uint8_t> frame, std::string& error);

}  // namespace velmora::report::wire
