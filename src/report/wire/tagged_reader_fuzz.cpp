// libFuzzer target: the tagged reader through every package decoder, and a
// walk that skips every field of the input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "report/wire/packages.h"
#include "report/wire/tagged_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::report::wire;
  const std::span<const uint8_t> input(data, size);
  DecodeRequestPackage(input);
  DecodeSocketRequest(input);
  DecodeSocketResponse(input);
  DecodePacketEnvelope(input);
  DecodeAnswerData(input);
  // Looking for the largest tag skips every field before it.
  TagReader walker(input);
  std::string text;
  walker.Text(255, false, text);
  TagReader nested(input);
  bool present = false;
  if (nested.StructBegin(0, false, present) && present) nested.StructEnd();
  return 0;
}
