// Writes the seed corpus of the fuzz targets: valid answers (accepted,
// rejected) sealed with the fuzz key, and valid encodings of every package.
// Usage: wire_fuzz_seeds DIR  (creates DIR/answer and DIR/tagged_reader)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "report/wire/answer.h"
#include "report/wire/fuzz_key.h"
#include "report/wire/gzip.h"
#include "report/wire/packages.h"

namespace {

using namespace velmora::report::wire;

// Binary mode keeps 0x0A bytes from being translated on Windows. The temporary stream is flushed
// and closed when the statement ends, and an existing file is replaced.
void Write(const std::filesystem::path& path, const ByteVector& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const auto answers = root / "answer";
  const auto tagged = root / "tagged_reader";
  // Creates the root as well and accepts directories that already exist, so the program can be run
  // again over an old corpus.
  std::filesystem::create_directories(answers);
  std::filesystem::create_directories(tagged);

  PacketEnvelope envelope;
  envelope.data = EncodeAnswerData(ResponsePackage{0, "ok", 1, ""});
  Write(answers / "accept", *BuildAnswerFrame(kFuzzSessionKey, ResponsePackage{0, "ok", 1, ""}));
  Write(answers / "reject", *BuildAnswerFrame(kFuzzSessionKey, ResponsePackage{-1, "no", 2, "x"}));
  // These two seeds leave out the cipher and the frame: the bare envelope, then the same bytes
  // compressed.
  Write(answers / "envelope", EncodePacketEnvelope(envelope));
  Write(answers / "gzip", *GzipCompress(EncodePacketEnvelope(envelope)));

  RequestPackage request;
  request.app_key = "VLMRINSTALL00001";
  EventRecord record;
  record.event_code = "dt_error";
  // 300 characters do not fit a one-byte length (at most 255), so this value puts the long text
  // form into the seed beside the short one.
  record.params = {{"A3", "0123456789abcdef"}, {"seq", "0"}, {"long", std::string(300, 'L')}};
  record.time_ms = 1'700'000'000'000;
  // The same record twice gives a list with more than one element.
  request.events = {record, record};
  Write(tagged / "request", EncodeRequestPackage(request));
  Write(tagged / "socket_request",
        EncodeSocketRequest({{{"kel_key", "k"}, {"cmd", "request_v2"}}, ByteVector(32, 7)}));
  Write(tagged / "socket_response", EncodeSocketResponse({0, {{"a", "b"}}, ByteVector(16, 1), "n"}));
  Write(tagged / "envelope", EncodePacketEnvelope(envelope));
  Write(tagged / "answer_data", EncodeAnswerData(ResponsePackage{-1, "m", 3, ""}));
  return 0;
}
