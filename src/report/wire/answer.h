#pragma once
// The service's answer: SocketResponsePackage -> sealed PacketEnvelope -> data
// map -> "detail" -> ResponsePackage. DecodeAnswer (upload.h) uses the
// process's session key; the collector builds answers with the same layout.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "report/wire/packages.h"

namespace velmora::report::wire {

std::optional<int32_t> DecodeAnswerWith(std::string_view key, std::span<const uint8_t> answer);

// A complete answer frame carrying `response`; nullopt when sealing fails.
std::optional<ByteVector> BuildAnswerFrame(std::string_view key, const ResponsePackage& response);

}  // namespace velmora::report::wire
