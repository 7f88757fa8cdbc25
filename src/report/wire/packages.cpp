/*
 * Turns the wire structures into tagged fields and back. Each encoder writes its fields in rising
 * tag order and the matching decoder asks for them in the same order, so a changed tag or type has
 * to be changed on both sides. A request is encoded first and then carried as the body of a socket
 * request; an answer is unpacked from the socket response through the envelope to the verdict in
 * its data. A decoder that meets a failed read returns nullopt and drops what it had filled in.
 */
#include "report/wire/packages.h"

#include <algorithm>

namespace velmora::report::wire {
namespace {

// Reads an integer field into a narrower destination.
template <typename T>
bool ReadInt(TagReader& in, uint8_t tag, bool required, T& out) {
  // Starts from the destination's current value, so a value the reader leaves untouched is stored
  // back unchanged, such as a record's default kind of 1.
  int64_t value = out;
  // The width follows the destination, for example 2 bytes for an int16_t and 1 for an int8_t, so
  // changing a field's type also changes what is accepted here.
  if (!in.Int(tag, sizeof(T), required, value)) return false;
  out = static_cast<T>(value);
  return true;
}

// All four fields are required. Reading stops at the first failure with earlier fields already
// set, so the caller must discard the response.
bool ReadFields(TagReader& in, ResponsePackage& response) {
  return ReadInt(in, 0, true, response.result) && in.Text(1, true, response.message) &&
         ReadInt(in, 2, true, response.time) && in.Text(3, true, response.extra);
}

}  // namespace

// Writes every field, empty ones included; the caller supplies the structure's begin and end.
void WriteFields(TagWriter& out, const EventRecord& record) {
  out.Text(0, record.unused0);
  out.Text(1, record.unused1);
  out.Text(2, record.unused2);
  out.Text(3, record.event_code);
  out.Int(4, record.unused4);
  out.TextMap(5, record.params);
  out.ByteString(6, record.unused6);
  out.Int(7, record.time_ms);
  // Sent as an integer; on reading, zero becomes false and anything else true.
  out.Int(8, record.flag ? 1 : 0);
  out.Int(9, record.kind);
  out.Text(10, record.unused10);
}

// No field is required, so a sparse record is accepted with its defaults. On failure the record
// may be half filled.
bool ReadFields(TagReader& in, EventRecord& record) {
  return in.Text(0, false, record.unused0) && in.Text(1, false, record.unused1) &&
         in.Text(2, false, record.unused2) && in.Text(3, false, record.event_code) &&
         ReadInt(in, 4, false, record.unused4) && in.TextMap(5, false, record.params) &&
         in.ByteString(6, false, record.unused6) && ReadInt(in, 7, false, record.time_ms) &&
         ReadInt(in, 8, false, record.flag) && ReadInt(in, 9, false, record.kind) &&
         in.Text(10, false, record.unused10);
}

ByteVector EncodeRequestPackage(const RequestPackage& package) {
  TagWriter out;
  out.Int(0, package.version);
  out.Text(1, package.app_key);
  out.Text(2, package.unused2);
  out.Text(3, package.sdk_version);
  // The count goes first, then that many structures. Each element carries tag 0, whatever the tag
  // of the list.
  out.ListBegin(4, package.events.size());
  for (const EventRecord& record : package.events) {
    out.StructBegin(0);
    WriteFields(out, record);
    out.StructEnd();
  }
  out.Text(5, package.unused5);
  out.TextMap(6, package.unused6);
  out.Text(7, package.unused7);
  out.Text(8, package.unused8);
  out.Text(9, package.unused9);
  out.Text(10, package.platform);
  return out.Take();
}

std::optional<RequestPackage> DecodeRequestPackage(std::span<const uint8_t> bytes) {
  TagReader in(bytes);
  RequestPackage package;
  package.sdk_version.clear();
  package.platform.clear();
  int64_t count = 0;
  if (!ReadInt(in, 0, false, package.version) || !in.Text(1, false, package.app_key) ||
      !in.Text(2, false, package.unused2) || !in.Text(3, false, package.sdk_version) ||
      !in.ListBegin(4, false, count)) {
    return std::nullopt;
  }
  // The list grows only by records actually read, so a count larger than the data ends in nullopt
  // at the first missing structure. A count of zero or less gives no events.
  for (int64_t i = 0; i < count; ++i) {
    EventRecord record;
    // Filled by StructBegin but not consulted, since the structure is required and its absence is
    // already a failure.
    bool present = false;
    if (!in.StructBegin(0, true, present) || !ReadFields(in, record) || !in.StructEnd()) {
      return std::nullopt;
    }
    package.events.push_back(std::move(record));
  }
  if (!in.Text(5, false, package.unused5) || !in.TextMap(6, false, package.unused6) ||
      !in.Text(7, false, package.unused7) || !in.Text(8, false, package.unused8) ||
      !in.Text(9, false, package.unused9) || !in.Text(10, false, package.platform)) {
    return std::nullopt;
  }
  return package;
}

ByteVector EncodeSocketRequest(const SocketRequestPackage& package) {
  TagWriter out;
  out.TextMap(0, package.header);
  out.ByteString(1, package.body);
  return out.Take();
}

// Both fields are required; the body is returned as it came, still encrypted.
std::optional<SocketRequestPackage> DecodeSocketRequest(std::span<const uint8_t> bytes) {
  TagReader in(bytes);
  SocketRequestPackage package;
  if (!in.TextMap(0, true, package.header) || !in.ByteString(1, true, package.body)) {
    return std::nullopt;
  }
  return package;
}

ByteVector EncodeSocketResponse(const SocketResponsePackage& package) {
  TagWriter out;
  out.Int(0, package.status);
  out.TextMap(1, package.header);
  out.ByteString(2, package.body);
  // Left out when empty, which is why the decoder treats tag 3 alone as optional.
  if (!package.note.empty()) out.Text(3, package.note);
  return out.Take();
}

std::optional<SocketResponsePackage> DecodeSocketResponse(std::span<const uint8_t> bytes) {
  TagReader in(bytes);
  SocketResponsePackage package;
  if (!ReadInt(in, 0, true, package.status) || !in.TextMap(1, true, package.header) ||
      !in.ByteString(2, true, package.body) || !in.Text(3, false, package.note)) {
    return std::nullopt;
  }
  return package;
}

// Tags start at 1 here, unlike the other packages. The fields are encoded first because the length
// in front of them depends on their size.
ByteVector EncodePacketEnvelope(const PacketEnvelope& envelope) {
  TagWriter out;
  out.Int(1, envelope.version);
  out.Int(2, envelope.packet_type);
  out.Int(3, envelope.flags);
  out.Int(4, envelope.request_id);
  out.Text(5, envelope.servant);
  out.Text(6, envelope.function);
  out.ByteString(7, envelope.data);
  out.Int(8, envelope.timeout);
  out.TextMap(9, envelope.context);
  out.TextMap(10, envelope.status);
  const ByteVector& fields = out.bytes();
  ByteVector framed(fields.size() + 4);
  // Counts its own 4 bytes: 300 bytes of fields give 304, written as 00 00 01 30.
  const uint32_t total = static_cast<uint32_t>(framed.size());
  for (int i = 0; i < 4; ++i) framed[i] = static_cast<uint8_t>(total >> (24 - 8 * i));
  std::copy(fields.begin(), fields.end(), framed.begin() + 4);
  return framed;
}

std::optional<PacketEnvelope> DecodePacketEnvelope(std::span<const uint8_t> bytes) {
  // Taking the part after the length needs at least 4 bytes to be there.
  if (bytes.size() < 4) return std::nullopt;
  TagReader in(bytes.subspan(4));
  PacketEnvelope envelope;
  // Version, request id, servant, function and data must be present; the other fields may be
  // missing and keep their defaults.
  if (!ReadInt(in, 1, true, envelope.version) || !ReadInt(in, 2, false, envelope.packet_type) ||
      !ReadInt(in, 3, false, envelope.flags) || !ReadInt(in, 4, true, envelope.request_id) ||
      !in.Text(5, true, envelope.servant) || !in.Text(6, true, envelope.function) ||
      !in.ByteString(7, true, envelope.data) || !ReadInt(in, 8, false, envelope.timeout) ||
      !in.TextMap(9, false, envelope.context) || !in.TextMap(10, false, envelope.status)) {
    return std::nullopt;
  }
  return envelope;
}

// Built from the inside out: the response becomes a structure in its own buffer, and those bytes
// become the map's "detail" value.
ByteVector EncodeAnswerData(const ResponsePackage& response) {
  TagWriter detail;
  detail.StructBegin(0);
  detail.Int(0, response.result);
  detail.Text(1, response.message);
  detail.Int(2, response.time);
  detail.Text(3, response.extra);
  detail.StructEnd();
  TagWriter out;
  out.BytesMap(0, BytePairs{{"detail", detail.Take()}});
  return out.Take();
}

// The first "detail" entry decides: if it cannot be read, the result is nullopt without trying
// later entries. Other keys are ignored, and a map without "detail" is a failure too.
std::optional<ResponsePackage> DecodeAnswerData(std::span<const uint8_t> bytes) {
  TagReader in(bytes);
  BytePairs entries;
  if (!in.BytesMap(0, true, entries)) return std::nullopt;
  for (const auto& [key, value] : entries) {
    if (key != "detail") continue;
    // A second reader over the entry's own bytes, with tags starting again at 0.
    TagReader detail(value);
    ResponsePackage response;
    bool present = false;
    if (!detail.StructBegin(0, true, present) || !ReadFields(detail, response) ||
        !detail.StructEnd()) {
      return std::nullopt;
    }
    return response;
  }
  return std::nullopt;
}

}  // namespace velmora::report::wire
