/*
 * Reads, checks and builds the JSON record at the end of an installer file. ReadChannelText works
 * from the end inwards: it loads the trailer, has its magic and length checked, reads that many
 * bytes before it and compares their digest; ParseChannelJson can then turn the text into values.
 * BuildChannelRecord writes the same layout, and FindChannelRecord applies the same trailer and
 * digest checks to bytes already in memory. A change to the layout therefore has to be made on
 * both the writing and the reading side.
 */
#include "config/channel_record.h"

#include <array>
#include <cstdint>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/long_path.h"
#include "ravud/hash/file_md5.h"
#include "ravud/text_compare.h"

namespace velmora {
namespace {

// Joining single bytes gives the same value on any host byte order and needs no alignment: F4 0E
// becomes 0x0EF4.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The hexadecimal text at offset 6 of the trailer, up to its NUL.
std::string_view TrailerDigits(const unsigned char* trailer) {
  // The digits follow 2 bytes of magic and 4 of length. The search stops after 34 bytes, so a
  // trailer without a NUL is not read past its end. The view points into the caller's buffer and
  // must not outlive it.
  const char* text = reinterpret_cast<const char*>(trailer + 6);
  size_t n = 0;
  while (n < kChannelTrailerSize - 6 && text[n] != '\0') ++n;
  return {text, n};
}

// Checks magic and length against the bytes before the trailer; "" when they
// are acceptable, else the log line. A length that reaches before the start of
// the file cannot be a record: it is refused before anything is allocated.
std::string CheckTrailer(const unsigned char* trailer, uint64_t bytes_before, uint32_t& length) {
  length = Le32(trailer + 2);
  if (Le16(trailer) != kChannelMagic || length == 0) return "compare magic failed.";
  // Callers subtract the length from the bytes before the trailer; this check keeps that
  // subtraction from wrapping below zero.
  if (uint64_t{length} > bytes_before) return "ReadFile failed.";
  return "";
}

bool DigestMatches(std::string_view bytes, const unsigned char* trailer) {
  return ravud::EqualsIgnoreCase(Md5HexUpper(bytes), TrailerDigits(trailer));
}

std::string ValueOr(const nlohmann::json& doc, const char* key, const std::string& fallback) {
  auto it = doc.find(key);
  // A value that is not a text makes get throw, which ParseChannelJson catches.
  return it == doc.end() ? fallback : it->get<std::string>();
}

// The JSON library would turn -1 into 4294967295, truncate 12.9 and take true
// as 1; a number field of the record is an integer that fits 32 bits unsigned,
// anything else is as wrong as a text in its place.
uint32_t Uint32Or(const nlohmann::json& doc, const char* key, uint32_t fallback,
                  std::string& error) {
  auto it = doc.find(key);
  if (it == doc.end()) return fallback;
  // The parser stores 12.0 as a floating-point number and -1 as a signed one, so neither passes
  // the first test; 4294967296 passes it but fails the second.
  if (it->is_number_unsigned() && it->get<uint64_t>() <= UINT32_MAX) {
    return static_cast<uint32_t>(it->get<uint64_t>());
  }
  // Texts, arrays and objects get the JSON library's own type error.
  if (!it->is_number() && !it->is_boolean()) return it->get<uint32_t>();
  // The first bad number is kept and the fallback returned, so the remaining keys are still looked
  // at; ParseChannelJson refuses the record afterwards.
  if (error.empty()) {
    error = std::string("\"") + key + "\" must be an integer from 0 to 4294967295, not " +
            it->dump();
  }
  return fallback;
}

}  // namespace

std::string Md5HexUpper(std::string_view bytes) { return GetBufferMd5(bytes.data(), bytes.size()); }

ChannelTextRead ReadChannelText(const std::filesystem::path& file) {
  ChannelTextRead out;
  std::ifstream in(platform::FileApiPath(file), std::ios::binary);
  std::error_code ec;
  const std::optional<uint64_t> file_size = platform::FileSize(file, ec);
  if (!in || !file_size) {
    out.error = "GetFileSizeEx failed.";
    return out;
  }
  const uint64_t size = *file_size;
  std::array<unsigned char, kChannelTrailerSize> trailer{};
  // The size test comes first because the subtraction in the seek would wrap for a file under 40
  // bytes.
  if (size < kChannelTrailerSize ||
      !in.seekg(static_cast<std::streamoff>(size - kChannelTrailerSize)) ||
      !in.read(reinterpret_cast<char*>(trailer.data()), trailer.size())) {
    out.error = "ReadFile read magic block failed.";
    return out;
  }
  uint32_t length = 0;
  out.error = CheckTrailer(trailer.data(), size - kChannelTrailerSize, length);
  if (!out.error.empty()) return out;
  std::string bytes(length, '\0');
  if (!in.seekg(static_cast<std::streamoff>(size - kChannelTrailerSize - length)) ||
      !in.read(bytes.data(), length)) {
    out.error = "ReadFile failed.";
    return out;
  }
  if (!DigestMatches(bytes, trailer.data())) {
    out.error = "install json md5 mismatch";
    return out;
  }
  out.ok = true;
  // The digest was compared over the padding too, so the cut comes after it. Without a NUL, find
  // gives npos and substr keeps the whole text.
  out.json = bytes.substr(0, bytes.find('\0'));
  return out;
}

std::optional<ChannelRecord> ParseChannelJson(const std::string& json, std::string& error) {
  try {
    const nlohmann::json doc = nlohmann::json::parse(json);
    // On an array or a number, find would report every key as missing and the result would be a
    // record full of defaults.
    if (!doc.is_object()) {
      error = std::string("the record is a JSON ") + doc.type_name() + ", not an object";
      return std::nullopt;
    }
    ChannelRecord rec;
    std::string range_error;
    rec.app_id = ValueOr(doc, "app_id", "");
    rec.app_type = Uint32Or(doc, "app_type", 0, range_error);
    rec.build_id = Uint32Or(doc, "build_id", 0, range_error);
    rec.channel_id = Uint32Or(doc, "channel_id", 0, range_error);
    rec.display_name = ValueOr(doc, "display_name", "");
    // A wrong type throws before this point, so it wins over an earlier range error: for
    // channel_id -1 with display_name 5 the caller gets the message about display_name.
    if (!range_error.empty()) {
      error = std::move(range_error);
      return std::nullopt;
    }
    return rec;
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::string BuildChannelRecord(std::string_view json) {
  std::string record(json);
  while ((record.size() + kChannelTrailerSize) % 8 != 0) record.push_back('\0');
  // Taken after padding, so the length includes the NULs: 7 bytes of JSON give 8, and 48 with the
  // trailer.
  const uint32_t length = static_cast<uint32_t>(record.size());
  std::string trailer(kChannelTrailerSize, '\0');
  trailer[0] = static_cast<char>(kChannelMagic & 0xFF);
  trailer[1] = static_cast<char>(kChannelMagic >> 8);
  for (int i = 0; i < 4; ++i) trailer[2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  const std::string digits = Md5HexUpper(record);
  // The 32 digits fill offsets 6 to 37, leaving the last two bytes for the NUL and the 1.
  trailer.replace(6, digits.size(), digits);
  trailer[38] = '\0';
  trailer[39] = '\x01';
  return record + trailer;
}

std::optional<uint64_t> FindChannelRecord(std::string_view whole_file) {
  if (whole_file.size() < kChannelTrailerSize) return std::nullopt;
  const auto* trailer = reinterpret_cast<const unsigned char*>(whole_file.data()) +
                        whole_file.size() - kChannelTrailerSize;
  uint32_t length = 0;
  if (!CheckTrailer(trailer, whole_file.size() - kChannelTrailerSize, length).empty()) {
    return std::nullopt;
  }
  const std::string_view bytes =
      whole_file.substr(whole_file.size() - kChannelTrailerSize - length, length);
  if (!DigestMatches(bytes, trailer)) return std::nullopt;
  // Counted from the end of the file, this is where the record starts: 8 bytes of padded JSON give
  // 48.
  return uint64_t{length} + kChannelTrailerSize;
}

}  // namespace velmora
