#pragma once
// The structures exchanged with the reporting service and their encodings.
// Top-level packages are written as their fields alone; an EventRecord inside
// the request's list and the ResponsePackage inside the answer's data map are
// written as nested structures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/wire/tagged_reader.h"
#include "report/wire/tagged_writer.h"

namespace velmora::report::wire {

using ByteVector = std::vector<uint8_t>;

// "event.EventRecord": one event. Fields without a name are sent empty.
struct EventRecord {
  std::string unused0, unused1, unused2;  // tags 0-2
  std::string event_code;                 // 3
  int32_t unused4 = 0;                    // 4
  TextPairs params;                       // 5, in key order when sent
  ByteVector unused6;                     // 6
  int64_t time_ms = 0;                    // 7, packing time
  bool flag = true;                       // 8
  int16_t kind = 1;                       // 9
  std::string unused10;                   // 10
};

// "common.RequestPackage": one upload.
struct RequestPackage {
  int32_t version = 2;                    // 0
  std::string app_key;                    // 1
  std::string unused2;                    // 2
  std::string sdk_version = "1.1.2.1";    // 3
  std::vector<EventRecord> events;        // 4
  std::string unused5;                    // 5
  TextPairs unused6;                      // 6
  std::string unused7, unused8, unused9;  // 7-9
  std::string platform = "win";           // 10
};

// "common.SocketRequestPackage": the outer request.
struct SocketRequestPackage {
  TextPairs header;  // 0 (required)
  ByteVector body;   // 1 (required), encrypted RequestPackage
};

// "common.SocketResponsePackage": the outer answer.
struct SocketResponsePackage {
  int32_t status = 0;  // 0 (required)
  TextPairs header;    // 1 (required)
  ByteVector body;     // 2 (required), encrypted PacketEnvelope
  std::string note;    // 3, written only when not empty
};

// The decrypted and decompressed answer body, after its 4-byte length.
struct PacketEnvelope {
  int16_t version = 1;  // 1 (required)
  int8_t packet_type = 0;  // 2
  int32_t flags = 0;       // 3
  int32_t request_id = 0;  // 4 (required)
  std::string servant;     // 5 (required)
  std::string function;    // 6 (required)
  ByteVector data;         // 7 (required): map of text to byte string at tag 0
  int32_t timeout = 0;     // 8
  TextPairs context;       // 9
  TextPairs status;        // 10
};

// "common.ResponsePackage": the service's verdict, held under "detail".
struct ResponsePackage {
  int8_t result = 0;    // 0 (required); -1 = rejected
  std::string message;  // 1 (required)
  int64_t time = 0;     // 2 (required)
  std::string extra;    // 3 (required)
};

ByteVector EncodeRequestPackage(const RequestPackage& package);
std::optional<RequestPackage> DecodeRequestPackage(std::span<const uint8_t> bytes);

ByteVector EncodeSocketRequest(const SocketRequestPackage& package);
std::optional<SocketRequestPackage> DecodeSocketRequest(std::span<const uint8_t> bytes);

ByteVector EncodeSocketResponse(const SocketResponsePackage& package);
std::optional<SocketResponsePackage> DecodeSocketResponse(std::span<const uint8_t> bytes);

// With the leading 4-byte big-endian length of the whole envelope.
ByteVector EncodePacketEnvelope(const PacketEnvelope& envelope);
std::optional<PacketEnvelope> DecodePacketEnvelope(std::span<const uint8_t> bytes);

// The envelope's data: a map at tag 0 whose "detail" entry holds the
// ResponsePackage as a structure with tag 0.
ByteVector EncodeAnswerData(const ResponsePackage& response);
std::optional<ResponsePackage> DecodeAnswerData(std::span<const uint8_t> bytes);

// Field writers and readers of an EventRecord, without the structure heads.
void WriteFields(TagWriter& out, const EventRecord& record);
bool ReadFields(TagReader& in, EventRecord& record);

}  // namespace velmora::report::wire
