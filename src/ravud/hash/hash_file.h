#pragma once
// The downloader's file digests: the algorithm chosen by hash_type, read in
// 1 KiB steps, given up as soon as the download is told to stop.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ravud/hash/digest.h"
#include "ravud/options.h"

namespace ravud {

// A digest object for hash_type; empty for a type without algorithm.
std::unique_ptr<Digest> MakeDigest(int32_t hash_type);

// Hex digits of a digest of hash_type: 32, 8, 40 or 64; 0 for a type
// without algorithm.
size_t HexDigestLength(int32_t hash_type);

// Digest of the file at a UTF-8 path. CALCULATE_HASH_FAILED when it cannot be
// opened or the type has no algorithm; CANCELED when options is given and a
// stop is requested during the read.
Result hashFile(const std::string& path, const Options* options, int32_t hash_type,
                std::string& out);
// The same over an open stream, rewound to its start first and left at its end.
Result hashStream(FILE* stream, const Options* options, int32_t hash_type, std::string& out);
// The same over bytes read at offsets from 0 up to the first read of 0
// bytes; a read of -1 gives CALCULATE_HASH_FAILED.
using ReadAtFunction = std::function<int64_t(int64_t offset, void* data, int64_t length)>;
Result hashReader(const ReadAtFunction& read, const Options* options, int32_t hash_type,
                  std::string& out);

}  // namespace ravud
