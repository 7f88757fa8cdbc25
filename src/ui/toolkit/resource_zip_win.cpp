#include "ui/toolkit/resource_zip.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <optional>

// The archive is read through its central directory, the way a zip is meant
// to be read from memory. Every offset and length comes from the archive
// itself, so each one is checked against the bytes before it is used: a
// damaged or hostile archive is refused as a whole, never half read.

namespace velmora::ui {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kEncrypted = 0x0001;
// Deflate cannot shrink data by more than about 1032 to 1; an entry that
// claims more is lying about its size (and would only make us allocate it).
constexpr uint64_t kMaxDeflateRatio = 1032;

// Little-endian reads at checked positions.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Has(uint64_t pos, uint64_t len) const { return pos <= bytes_.size() && len <= bytes_.size() - pos; }
  uint16_t U16(size_t pos) const { return static_cast<uint16_t>(bytes_[pos] | bytes_[pos + 1] << 8); }
  uint32_t U32(size_t pos) const { return U16(pos) | static_cast<uint32_t>(U16(pos + 2)) << 16; }
  std::span<const uint8_t> Slice(size_t pos, size_t len) const { return bytes_.subspan(pos, len); }
  size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

// The end record: searched backwards, since a comment of up to 64 KiB may
// follow it. The first candidate whose comment reaches exactly to the end wins.
std::optional<size_t> FindEnd(const Reader& r) {
  if (r.size() < kEndSize) return std::nullopt;
  const size_t last = r.size() - kEndSize;
  const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (size_t pos = last + 1; pos-- > first;) {
    if (r.U32(pos) == kEndSignature && pos + kEndSize + r.U16(pos + 20) == r.size()) return pos;
  }
  return std::nullopt;
}

bool Inflate(std::span<const uint8_t> in, size_t out_size, std::string& out) {
  out.assign(out_size, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && z.total_out == out_size;
  inflateEnd(&z);
  return whole;
}

// One entry's bytes: stored or deflated, whole, with a matching CRC.
bool ReadEntry(const Reader& r, size_t central, std::string& out) {
  const uint16_t flags = r.U16(central + 8);
  const uint16_t method = r.U16(central + 10);
  const uint32_t crc = r.U32(central + 16);
  const uint32_t packed = r.U32(central + 20);
  const uint32_t size = r.U32(central + 24);
  const uint32_t local = r.U32(central + 42);
  if (flags & kEncrypted) return false;
  // 0xFFFFFFFF marks zip64 sizes, which a skin never needs.
  if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF) return false;
  if (!r.Has(local, kLocalSize) || r.U32(local) != kLocalSignature) return false;
  const uint64_t data = uint64_t{local} + kLocalSize + r.U16(local + 26) + r.U16(local + 28);
  if (!r.Has(data, packed)) return false;
  const std::span<const uint8_t> in = r.Slice(static_cast<size_t>(data), packed);
  if (method == kStored) {
    if (packed != size) return false;
    out.assign(reinterpret_cast<const char*>(in.data()), in.size());
  } else if (method == kDeflated) {
    if (size > uint64_t{packed} * kMaxDeflateRatio + 64) return false;
    if (!Inflate(in, size, out)) return false;
  } else {
    return false;
  }
  const uLong actual = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()),
                             static_cast<uInt>(out.size()));
  return actual == crc;
}

}  // namespace

bool ResourceZip::Load(std::span<const uint8_t> bytes) {
  entries_.clear();
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
  try {
    const Reader r(bytes);
    const std::optional<size_t> end = FindEnd(r);
    if (!end) return false;
    const uint16_t count = r.U16(*end + 10);
    const uint32_t dir_size = r.U32(*end + 12);
    const uint32_t dir_offset = r.U32(*end + 16);
    // Archives split over several disks are not ours.
    if (r.U16(*end + 4) != 0 || r.U16(*end + 6) != 0 || r.U16(*end + 8) != count) return false;
    if (!r.Has(dir_offset, dir_size) || uint64_t{dir_offset} + dir_size > *end) return false;
    std::map<std::string, std::string> read;
    size_t pos = dir_offset;
    const size_t dir_end = size_t{dir_offset} + dir_size;
    for (uint16_t i = 0; i < count; ++i) {
      if (pos + kCentralSize > dir_end || r.U32(pos) != kCentralSignature) return false;
      const size_t name_len = r.U16(pos + 28);
      const size_t next = pos + kCentralSize + name_len + r.U16(pos + 30) + r.U16(pos + 32);
      if (next > dir_end) return false;
      std::string name(reinterpret_cast<const char*>(r.Slice(pos + kCentralSize, name_len).data()), name_len);
      if (name.empty() || std::memchr(name.data(), '\0', name.size())) return false;
      // Folders carry no bytes; everything else is a file.
      if (name.back() != '/') {
        std::string data;
        if (!ReadEntry(r, pos, data)) return false;
        read.emplace(CleanName(std::move(name)), std::move(data));
      }
      pos = next;
    }
    entries_ = std::move(read);
    return true;
  } catch (const std::exception&) {
    // An allocation the archive asked for and the machine could not give.
    entries_.clear();
    return false;
  }
}

}  // namespace velmora::ui
