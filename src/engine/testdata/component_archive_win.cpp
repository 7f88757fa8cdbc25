#include "testdata/component_archive.h"

#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/temp_dir.h"
#include "testdata/archive_fixtures.h"

namespace velmora::engine::testing {
namespace {

namespace fs = std::filesystem;

// Property ids of the 7z header.
enum : uint8_t {
  kEnd = 0x00, kHeader = 0x01, kMainStreamsInfo = 0x04, kFilesInfo = 0x05, kPackInfo = 0x06,
  kUnpackInfo = 0x07, kSubStreamsInfo = 0x08, kSize = 0x09, kCrc = 0x0A, kFolder = 0x0B,
  kCodersUnpackSize = 0x0C, kNumUnpackStream = 0x0D, kEmptyStream = 0x0E, kEmptyFile = 0x0F, kName = 0x11,
};

class Bytes {
 public:
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void Fixed(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
  }
  // The format's variable-length number: the leading one bits of the first
  // byte count the bytes that follow, low byte first; the first byte's
  // remaining bits are the number's highest ones.
  void Number(uint64_t value) {
    uint8_t first = 0, mask = 0x80;
    int extra = 0;
    for (; extra < 8; ++extra) {
      if (value < (uint64_t{1} << (7 * (extra + 1)))) {
        first |= static_cast<uint8_t>(value >> (8 * extra));
        break;
      }
      first |= mask;
      mask >>= 1;
    }
    Byte(first);
    for (int i = 0; i < extra; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Bits(const std::vector<bool>& bits) {
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t b = 0;
      for (size_t j = 0; j < 8 && i + j < bits.size(); ++j) b |= bits[i + j] ? 0x80 >> j : 0;
      Byte(b);
    }
  }
  void Append(const std::string& more) { out_ += more; }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// One folder with the copy coder holding every non-empty entry, one after
// the other; empty entries are empty files.
std::string SevenZipBytes(const std::vector<ArchiveEntry>& entries) {
  std::string packed;
  std::vector<const std::string*> streams;
  std::vector<bool> empty;
  for (const auto& [name, bytes] : entries) {
    empty.push_back(bytes.empty());
    if (bytes.empty()) continue;
    packed += bytes;
    streams.push_back(&bytes);
  }

  Bytes h;
  h.Byte(kHeader);
  if (!streams.empty()) {
    h.Byte(kMainStreamsInfo);
    h.Byte(kPackInfo);
    h.Number(0);  // the packed stream starts right after the signature header
    h.Number(1);
    h.Byte(kSize);
    h.Number(packed.size());
    h.Byte(kEnd);
    h.Byte(kUnpackInfo);
    h.Byte(kFolder);
    h.Number(1);
    h.Byte(0);     // folders follow inline
    h.Number(1);   // one coder,
    h.Byte(0x01);  // simple, with a 1-byte id:
    h.Byte(0x00);  // copy
    h.Byte(kCodersUnpackSize);
    h.Number(packed.size());
    h.Byte(kEnd);
    h.Byte(kSubStreamsInfo);
    h.Byte(kNumUnpackStream);
    h.Number(streams.size());
    if (streams.size() > 1) {
      h.Byte(kSize);
      for (size_t i = 0; i + 1 < streams.size(); ++i) h.Number(streams[i]->size());
    }
    h.Byte(kCrc);
    h.Byte(1);  // all defined
    for (const std::string* s : streams) h.Fixed(Crc(*s), 4);
    h.Byte(kEnd);
    h.Byte(kEnd);
  }
  h.Byte(kFilesInfo);
  h.Number(entries.size());
  if (streams.size() < entries.size()) {
    Bytes bits;
    bits.Bits(empty);
    h.Byte(kEmptyStream);
    h.Number(bits.str().size());
    h.Append(bits.str());
    Bytes files;
    files.Bits(std::vector<bool>(entries.size() - streams.size(), true));
    h.Byte(kEmptyFile);
    h.Number(files.str().size());
    h.Append(files.str());
  }
  Bytes names;
  names.Byte(0);  // inline
  for (const auto& [name, bytes] : entries) {
    for (wchar_t c : platform::Utf8ToWide(name)) names.Fixed(static_cast<uint16_t>(c), 2);
    names.Fixed(0, 2);
  }
  h.Byte(kName);
  h.Number(names.str().size());
  h.Append(names.str());
  h.Byte(kEnd);
  h.Byte(kEnd);

  Bytes start;  // where the header is, and its digest
  start.Fixed(packed.size(), 8);
  start.Fixed(h.str().size(), 8);
  start.Fixed(Crc(h.str()), 4);
  Bytes out;
  out.Append(std::string("7z\xBC\xAF\x27\x1C", 6));
  out.Byte(0);
  out.Byte(4);
  out.Fixed(Crc(start.str()), 4);
  out.Append(start.str());
  out.Append(packed);
  out.Append(h.str());
  return out.str();
}

}  // namespace

bool PackArchive(const fs::path& archive, const std::vector<ArchiveEntry>& entries) {
  velmora::testing::WriteFile(archive, SevenZipBytes(entries));
  EXPECT_TRUE(fs::exists(archive)) << archive;
  return fs::exists(archive);
}

// The tests' own setup program, linked into the test program.
std::vector<ArchiveEntry> RecordingSetup(uint32_t exit_code) {
  const std::string_view program = Fixture("recording-setup");
  EXPECT_FALSE(program.empty());
  return {{"Setup.exe", std::string(program)}, {"exit_code.txt", std::to_string(exit_code)}};
}

uint32_t ExitCodeAsSeen(uint32_t code) { return code; }

const uint32_t kConnectionRefused = ERROR_WINHTTP_CANNOT_CONNECT;

}  // namespace velmora::engine::testing
