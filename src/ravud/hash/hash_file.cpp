/*
 * Hashes a stream, a file or the bytes supplied by a read function, and writes the digest as hex
 * to out. hashFile() opens the path and hands the stream to hashStream(); hashReader() runs its
 * own loop over offsets. Both loops look for a stop between blocks, and out is written only after
 * the last one, so a canceled or failed call leaves it unchanged.
 */
#include "ravud/hash/hash_file.h"

#include <vector>

#include "ravud/system_files.h"

namespace ravud {

std::unique_ptr<Digest> MakeDigest(int32_t hash_type) {
  switch (hash_type) {
    case MD5: return std::make_unique<Md5Digest>();
    case CRC32: return std::make_unique<Crc32Digest>();
    case SHA1: return std::make_unique<CSHA1>();
    case SHA256: return std::make_unique<Sha256Digest>();
    default: return nullptr;
  }
}

// Two hex digits for each digest byte: SHA-256 has 32 bytes, hence 64. Keep the cases in step with
// MakeDigest().
size_t HexDigestLength(int32_t hash_type) {
  switch (hash_type) {
    case MD5: return 32;
    case CRC32: return 8;
    case SHA1: return 40;
    case SHA256: return 64;
    default: return 0;
  }
}

Result hashStream(FILE* stream, const Options* options, int32_t hash_type, std::string& out) {
  if (stream == nullptr) return CALCULATE_HASH_FAILED;
  auto digest = MakeDigest(hash_type);
  if (!digest) return CALCULATE_HASH_FAILED;
  if (std::fseek(stream, 0, SEEK_SET) != 0) return CALCULATE_HASH_FAILED;
  // Steps stay at 1 KiB so a stop is seen quickly; stdio's buffer keeps the
  // system calls large.
  unsigned char chunk[1024];
  while (true) {
    size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    if (got == 0) break;
    if (options != nullptr && options->stopRequested()) return CANCELED;
    digest->update(chunk, got);
  }
  digest->final();
  digest->hex(out);
  return SUCCESSED;
}

Result hashReader(const ReadAtFunction& read, const Options* options, int32_t hash_type,
                  std::string& out) {
  auto digest = MakeDigest(hash_type);
  if (!digest || !read) return CALCULATE_HASH_FAILED;
  // Large reads keep the system calls few; a stop is still seen within a
  // millisecond or two of hashing.
  std::vector<unsigned char> block(1 << 20);
  int64_t offset = 0;
  while (true) {
    if (options != nullptr && options->stopRequested()) return CANCELED;
    const int64_t got = read(offset, block.data(), static_cast<int64_t>(block.size()));
    if (got < 0) return CALCULATE_HASH_FAILED;
    if (got == 0) break;
    digest->update(block.data(), static_cast<size_t>(got));
    // A read may return less than was asked: after 1000 bytes at offset 0 the next read starts at
    // 1000.
    offset += got;
  }
  digest->final();
  digest->hex(out);
  return SUCCESSED;
}

Result hashFile(const std::string& path, const Options* options, int32_t hash_type,
                std::string& out) {
  // Turns down an unknown type before the file is opened; hashStream() makes the digest that is
  // used.
  if (!MakeDigest(hash_type)) return CALCULATE_HASH_FAILED;
  FILE* file = OpenForReading(path);
  if (file == nullptr) return CALCULATE_HASH_FAILED;
  std::vector<char> buffer(1 << 20);
  // This has to come before the first operation on the stream, and the buffer has to live until
  // fclose().
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  Result result = hashStream(file, options, hash_type, out);
  std::fclose(file);
  return result;
}

}  // namespace ravud
