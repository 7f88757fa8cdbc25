/*
 * Reads the result code out of an answer frame, and builds such frames from a response. Decoding
 * peels one layer at a time and stops with nullopt at the first that fails; building applies the
 * same layers from the inside out, so a change to one direction needs its match in the other.
 */
#include "report/wire/answer.h"

#include "report/wire/frame.h"
#include "report/wire/sealed_body.h"
#include "report/wire/session_key.h"
#include "report/wire/upload.h"

namespace velmora::report {
namespace wire {

std::optional<int32_t> DecodeAnswerWith(std::string_view key, std::span<const uint8_t> answer) {
  const auto content = FrameContent(answer);
  if (!content) return std::nullopt;
  const auto outer = DecodeSocketResponse(*content);
  if (!outer) return std::nullopt;
  const auto plain = OpenBody(key, outer->body);
  if (!plain) return std::nullopt;
  const auto envelope = DecodePacketEnvelope(*plain);
  if (!envelope) return std::nullopt;
  const auto response = DecodeAnswerData(envelope->data);
  if (!response) return std::nullopt;
  // A negative result is still a decoded answer; nullopt means that no result could be read.
  return response->result;
}

std::optional<ByteVector> BuildAnswerFrame(std::string_view key, const ResponsePackage& response) {
  PacketEnvelope envelope;
  envelope.data = EncodeAnswerData(response);
  auto sealed = SealBody(key, EncodePacketEnvelope(envelope));
  if (!sealed) return std::nullopt;
  SocketResponsePackage outer;
  outer.body = std::move(*sealed);
  // WrapFrame may also return nullopt, when the package exceeds kMaxFramedPackage.
  return WrapFrame(EncodeSocketResponse(outer));
}

}  // namespace wire

std::optional<int32_t> DecodeAnswer(const Bytes& answer) {
  const wire::SessionKey& key = wire::ProcessSessionKey();
  if (!key.usable()) return std::nullopt;
  return wire::DecodeAnswerWith(key.key, answer);
}

}  // namespace velmora::report
