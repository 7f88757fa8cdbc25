#pragma once
// gzip (RFC 1952) compression of upload bodies and decompression of answers.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::report::wire {

// Default level, 32 KiB window. nullopt when zlib fails.
std::optional<std::vector<uint8_t>> GzipCompress(std::span<const uint8_t> data);

// Inflates the gzip stream at the start of `data`; bytes after the end of the
// stream are ignored. nullopt for a damaged or unfinished stream, or one that
// inflates to more than `max_output` bytes.
std::optional<std::vector<uint8_t>> GzipDecompress(std::span<const uint8_t> data,
                                                   size_t max_output = 104'857'600);

}  // namespace velmora::report::wire
