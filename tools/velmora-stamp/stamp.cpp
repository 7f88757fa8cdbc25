#include "stamp.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "pe_headers.h"
#include "config/channel_record.h"

namespace velmora::stamp {
namespace {

constexpr uint64_t kMaxField = std::numeric_limits<uint32_t>::max();

// The certificate table when it runs to the end of the file (where a signed
// installer has it) and the offset of its last entry; a table followed by
// other bytes, or one whose entries do not fill it, cannot take the record.
struct SignedTable {
  PeHeaders pe;
  uint64_t last_entry = 0;
};

std::optional<SignedTable> TableAtEnd(std::string_view file, std::string& error) {
  const auto pe = ReadPeHeaders(file);
  if (!pe || pe->table_offset == 0 || pe->table_size == 0) return std::nullopt;
  if (uint64_t{pe->table_offset} + pe->table_size != file.size()) {
    error = "the certificate table does not end the file";
    return std::nullopt;
  }
  const auto last = LastCertificateEntry(file, *pe);
  if (!last) {
    error = "the certificate table's entries do not fill it";
    return std::nullopt;
  }
  return SignedTable{*pe, *last};
}

// Takes the record of `size` bytes off the end. A table that ends the file
// shrinks back to where the record began, and so does the entry whose length
// ran over it (an entry that did not cover the record, as older stamps left
// it, keeps its length).
void RemoveRecord(std::string& file, uint64_t size) {
  const uint64_t new_end = file.size() - size;
  const auto pe = ReadPeHeaders(file);
  if (pe && pe->table_offset != 0 && uint64_t{pe->table_offset} + pe->table_size == file.size() &&
      pe->table_size > size) {
    WriteLe32(file, pe->entry_offset + 4, static_cast<uint32_t>(pe->table_size - size));
    for (uint64_t at = pe->table_offset; at + 8 <= new_end;) {
      const uint32_t length = ReadLe32(file, at);
      if (length < 8) break;
      if (at + length > new_end) {
        WriteLe32(file, at, static_cast<uint32_t>(new_end - at));
        break;
      }
      at += (uint64_t{length} + 7) / 8 * 8;
    }
  }
  file.resize(new_end);
}

}  // namespace

StampOutcome StampFile(std::string_view input, std::string_view json, bool replace) {
  StampOutcome out;
  std::string file(input);
  if (json.find('\0') != std::string_view::npos) {
    out.error = "the JSON text holds a NUL byte";
    return out;
  }
  if (!nlohmann::json::accept(json)) {
    out.error = "the JSON text does not parse";
    return out;
  }

  if (const auto old = FindChannelRecord(file)) {
    if (!replace) {
      out.error = "the file already carries a channel record (use --replace)";
      return out;
    }
    RemoveRecord(file, *old);
  }

  const std::string record = BuildChannelRecord(json);
  const auto table = TableAtEnd(file, out.error);
  if (!out.error.empty()) return out;
  if (table) {
    // The last entry's own length grows with the table, so that a verifier
    // walking the entries finds the record inside the signature's entry (after
    // the signature's DER bytes, which are not hashed) rather than a broken
    // entry of its own. The record still ends the file.
    const uint64_t entry_length = file.size() - table->last_entry + record.size();
    if (uint64_t{table->pe.table_size} + record.size() > kMaxField || entry_length > kMaxField) {
      out.error = "the certificate table would grow past 4 GiB";
      return out;
    }
    WriteLe32(file, table->pe.entry_offset + 4,
              static_cast<uint32_t>(table->pe.table_size + record.size()));
    WriteLe32(file, table->last_entry, static_cast<uint32_t>(entry_length));
    out.placed_in_certificate_table = true;
  }
  file += record;
  // The checksum covers every byte of the file, so any stamp changes it.
  if (const auto pe = ReadPeHeaders(file)) {
    WriteLe32(file, pe->checksum_offset, ComputePeChecksum(file, pe->checksum_offset));
  }
  out.bytes = std::move(file);
  out.ok = true;
  return out;
}

}  // namespace velmora::stamp
