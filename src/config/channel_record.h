#pragma once
// The channel record at the end of an installer file: JSON text with NUL
// padding, then a 40-byte trailer (magic 0x0EF4 little-endian, the record's
// length L as little-endian 32 bits, the MD5 of the L bytes as 32 hexadecimal
// digits, a NUL, one more byte).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr uint16_t kChannelMagic = 0x0EF4;
inline constexpr size_t kChannelTrailerSize = 40;

// The record's values; keys missing from the JSON keep these defaults.
struct ChannelRecord {
  uint32_t channel_id = 0;
  std::string app_id;
  uint32_t app_type = 0;
  uint32_t build_id = 0;
  std::string display_name;
};

// The outcome of reading the record's bytes: the JSON text, or the log line
// that tells why there is none.
struct ChannelTextRead {
  bool ok = false;
  std::string json;   // up to the first NUL of the L bytes
  std::string error;  // "compare magic failed." and so on
};

// Reads the record at the end of `file`. A trailer whose L is larger than the
// bytes before it is refused before anything is allocated.
ChannelTextRead ReadChannelText(const std::filesystem::path& file);

// Parses the JSON text; nullopt with the JSON library's message in `error`
// when it is malformed or a key has the wrong type.
std::optional<ChannelRecord> ParseChannelJson(const std::string& json, std::string& error);

// 32 capital hexadecimal digits of the MD5 of `bytes`.
std::string Md5HexUpper(std::string_view bytes);

// The bytes to put at the end of a file: `json`, NUL padding so that the
// record's length (padding + trailer) is a multiple of 8, and the trailer.
std::string BuildChannelRecord(std::string_view json);

// The size of the record (L + 40) at the end of `whole_file` when its last 40
// bytes are a valid trailer whose MD5 matches; nullopt otherwise.
std::optional<uint64_t> FindChannelRecord(std::string_view whole_file);

}  // namespace velmora
