/*
 * Runs a fixed chain of tests on the file's bytes, and the first one that fails sets the error.
 * The record's length, found from the end of the file, gives its start, which both the JSON test
 * and the placement test use. A file that is not PE passes after the JSON test, and a PE file
 * without a certificate table after the checksum test.
 */
#include "verify.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pe_headers.h"
#include "config/channel_record.h"

namespace velmora::stamp {
namespace {

// Expected values of two fields in the entry's header, which is a 4-byte length, the 2-byte
// revision and the 2-byte type; the signature starts at byte 8.
constexpr uint16_t kRevision2 = 0x0200;
constexpr uint16_t kPkcsSignedData = 0x0002;

uint16_t Le16(std::string_view bytes, uint64_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The end of the DER SEQUENCE (the PKCS #7 SignedData) starting at `at`, or
// 0 when the bytes there are not one.
uint64_t DerSequenceEnd(std::string_view bytes, uint64_t at) {
  if (at + 2 > bytes.size() || static_cast<unsigned char>(bytes[at]) != 0x30) return 0;
  const unsigned first = static_cast<unsigned char>(bytes[at + 1]);
  // Short form: the second byte is the length itself, so 30 10 at offset 8 ends at 8 + 2 + 16 =
  // 26.
  if (first < 0x80) return at + 2 + first;
  // Long form: the low seven bits count the length bytes, most significant first. For 30 82 00 F4
  // at offset 8 the length is 244 and the end 8 + 2 + 2 + 244 = 256. The result may lie past the
  // end of the file; the caller's comparison with the record's start catches that.
  const unsigned count = first & 0x7F;
  if (count == 0 || count > 4 || at + 2 + count > bytes.size()) return 0;
  uint64_t length = 0;
  for (unsigned i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[at + 2 + i]);
  return at + 2 + count + length;
}

// Where the record sits in a signed file: inside the last certificate entry,
// after the signature, with the table ending the file.
std::string CheckPlacement(std::string_view file, const PeHeaders& pe, uint64_t record_start) {
  if (uint64_t{pe.table_offset} + pe.table_size != file.size()) {
    return "the certificate table does not end the file";
  }
  const std::string outside =
      "the record lies outside the certificate entry (its dwLength does not cover it)";
  const auto last = LastCertificateEntry(file, pe);
  if (!last) {
    // The record read as an entry of its own, as older stamps left it.
    PeHeaders without_record = pe;
    // Walks the entries again with the record cut off the table. If they fill the shorter table,
    // the entries are sound and only the last length is missing the record, which earns the more
    // exact error.
    without_record.table_size = static_cast<uint32_t>(record_start - pe.table_offset);
    if (record_start > pe.table_offset && LastCertificateEntry(file, without_record)) return outside;
    return "the certificate table's entries do not fill it";
  }
  if (*last + ReadLe32(file, *last) != file.size()) return outside;
  if (Le16(file, *last + 4) != kRevision2 || Le16(file, *last + 6) != kPkcsSignedData) {
    return "the last certificate entry is not a PKCS #7 signature";
  }
  const uint64_t signature_end = DerSequenceEnd(file, *last + 8);
  if (signature_end == 0 || signature_end > record_start) {
    return "the record overlaps the signature";
  }
  return "";
}

}  // namespace

VerifyOutcome VerifyStampedFile(std::string_view file) {
  VerifyOutcome out;
  const auto record = FindChannelRecord(file);
  if (!record) {
    out.error = "no valid channel record at the end of the file";
    return out;
  }
  const uint64_t record_start = file.size() - *record;
  // The record's length includes the trailer, which is left out here. NUL bytes may follow the
  // JSON, so only the text before the first one is parsed.
  const std::string_view json_bytes = file.substr(record_start, *record - kChannelTrailerSize);
  if (!nlohmann::json::accept(json_bytes.substr(0, json_bytes.find('\0')))) {
    out.error = "the channel record's JSON does not parse";
    return out;
  }
  const auto pe = ReadPeHeaders(file);
  if (!pe) {
    out.summary = fmt::format("channel record of {} bytes at the end (not a PE file)", *record);
    out.ok = true;
    return out;
  }
  const uint32_t stored = ReadLe32(file, pe->checksum_offset);
  const uint32_t computed = ComputePeChecksum(file, pe->checksum_offset);
  if (stored != computed) {
    out.error = fmt::format("the PE header checksum is {:08X}, the file's is {:08X}", stored, computed);
    return out;
  }
  if (pe->table_offset == 0) {
    out.summary = fmt::format("channel record of {} bytes at the end of an unsigned PE file, "
                              "checksum {:08X} right", *record, stored);
    out.ok = true;
    return out;
  }
  out.error = CheckPlacement(file, *pe, record_start);
  if (!out.error.empty()) return out;
  out.summary = fmt::format("channel record of {} bytes inside the signature's certificate entry, "
                            "at the end of the file; checksum {:08X} right", *record, stored);
  out.ok = true;
  return out;
}

}  // namespace velmora::stamp
