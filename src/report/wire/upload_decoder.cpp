/*
 * Decodes one upload frame step by step: the frame check yields the content, the content yields
 * header and sealed body, the header yields the session key, and that key opens the body. Each
 * step needs the one before it, so the first failure ends the call with its own reason in `error`.
 */
#include "report/wire/upload_decoder.h"

#include "report/wire/frame.h"
#include "report/wire/sealed_body.h"

namespace velmora::report::wire {

std::optional<DecodedUpload> DecodeUpload(const RsaKey& private_key,
                                          std::span<const uint8_t> frame, std::string& error) {
  const auto content = CheckedFrameContent(frame);
  if (!content) {
    error = "bad frame";
    return std::nullopt;
  }
  auto outer = DecodeSocketRequest(*content);
  if (!outer) {
    error = "bad request package";
    return std::nullopt;
  }
  DecodedUpload upload;
  upload.header = std::move(outer->header);
  // Points into upload.header, so the header must stay unchanged until Unwrap has run. If the name
  // occurs twice, the last one counts.
  const std::string* wrapped = nullptr;
  for (const auto& [name, value] : upload.header) {
    if (name == "kel_key") wrapped = &value;
  }
  if (!wrapped) {
    error = "no kel_key";
    return std::nullopt;
  }
  auto key = private_key.Unwrap(*wrapped);
  if (!key || key->size() != 16) {
    error = "kel_key does not unwrap";
    return std::nullopt;
  }
  upload.session_key = std::move(*key);
  const auto plain = OpenBody(upload.session_key, outer->body);
  if (!plain) {
    error = "body does not decrypt";
    return std::nullopt;
  }
  auto request = DecodeRequestPackage(*plain);
  if (!request) {
    error = "bad body";
    return std::nullopt;
  }
  upload.request = std::move(*request);
  return upload;
}

}  // namespace velmora::report::wire
