#include "stamp.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "pe_security_directory.h"
#include "config/channel_record.h"

namespace velmora::stamp {
namespace {

void PutLe32(std::string& file, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The certificate table when it runs to the end of the file (where a signed
// installer has it); a table followed by other bytes cannot take the record.
std::optional<SecurityDirectory> TableAtEnd(const std::string& file, std::string& error) {
  const auto dir = FindSecurityDirectory(file);
  if (!dir || dir->table_offset == 0 || dir->table_size == 0) return std::nullopt;
  if (uint64_t{dir->table_offset} + dir->table_size != file.size()) {
    error = "the certificate table does not end the file";
    return std::nullopt;
  }
  return dir;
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
    std::string ignored;
    if (auto dir = TableAtEnd(file, ignored); dir && dir->table_size > *old) {
      PutLe32(file, dir->entry_offset + 4, static_cast<uint32_t>(dir->table_size - *old));
    }
    file.resize(file.size() - *old);
  }

  const std::string record = BuildChannelRecord(json);
  const auto dir = TableAtEnd(file, out.error);
  if (!out.error.empty()) return out;
  if (dir) {
    if (uint64_t{dir->table_size} + record.size() > std::numeric_limits<uint32_t>::max()) {
      out.error = "the certificate table would grow past 4 GiB";
      return out;
    }
    PutLe32(file, dir->entry_offset + 4, static_cast<uint32_t>(dir->table_size + record.size()));
    out.placed_in_certificate_table = true;
  }
  file += record;
  out.bytes = std::move(file);
  out.ok = true;
  return out;
}

}  // namespace velmora::stamp
