// libFuzzer target: every layer of answer decoding. The input is taken as a
// whole answer frame (decoded with the process's key, as the transport does),
// and also as what a decryption could yield: a gzip stream, and a plain
// envelope whose data map holds the verdict.

#include <cstddef>
#include <cstdint>
#include <span>

#include "report/wire/fuzz_key.h"
#include "report/wire/gzip.h"
#include "report/wire/packages.h"
#include "report/wire/upload.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmora::report::wire::UseFuzzSessionKey();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::report;
  const std::span<const uint8_t> input(data, size);
  DecodeAnswer(Bytes(input.begin(), input.end()));
  wire::GzipDecompress(input, 1 << 20);
  if (const auto envelope = wire::DecodePacketEnvelope(input)) {
    wire::DecodeAnswerData(envelope->data);
  }
  wire::DecodeAnswerData(input);
  return 0;
}
