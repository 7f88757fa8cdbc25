/*
 * Checks the archive table against zips built byte by byte in memory. Build writes the entries,
 * then the central directory, then the end record, and notes where each record starts; a damage
 * case uses those positions to spoil one spot before Load sees the bytes. The tests share the list
 * from Entries, so index 0 is the folder, 1 the stored picture and 2 the deflated text.
 */
#include "ui/toolkit/resource_zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora::ui {
namespace {

// A small zip written by hand, with the positions of its records, so that a
// case can damage exactly one field.
struct Zip {
  std::string bytes;
  std::vector<size_t> local;    // local header of each entry
  std::vector<size_t> central;  // central directory record of each entry
  std::vector<size_t> data;     // first byte of each entry's data
  size_t end = 0;               // end-of-central-directory record

  // Overwrites two bytes in little-endian order, as zip fields are stored: 99 becomes 0x63, 0x00.
  // The position must leave room for both bytes.
  void Put16(size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, static_cast<uint16_t>(v & 0xFFFF));
    Put16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  // A view into bytes, valid only while this Zip lives and its string is not resized.
  std::span<const uint8_t> span() const {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  }
};

struct Entry {
  std::string name;
  std::string content;
  bool deflate = false;
};

std::string RawDeflate(const std::string& in) {
  z_stream z{};
  // Negative window bits give a raw deflate stream, without the zlib header and checksum, which is
  // the form a zip entry holds.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so a single Z_FINISH call has room to complete; the
  // string is cut to the real length afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Zip Build(const std::vector<Entry>& entries) {
  Zip zip;
  auto u16 = [](std::string& s, uint16_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, static_cast<uint16_t>(v >> 16)); };
  std::string directory;
  std::vector<std::string> records;
  for (const Entry& e : entries) {
    const std::string packed = e.deflate ? RawDeflate(e.content) : e.content;
    // The CRC covers the unpacked content, for deflated entries too.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
    const uint16_t method = e.deflate ? 8 : 0;
    zip.local.push_back(zip.bytes.size());
    std::string& b = zip.bytes;
    // Field positions in this 30 byte header matter to the damage cases: flags at 6, method at 8,
    // CRC at 14, packed size at 18, unpacked size at 22.
    u32(b, 0x04034b50), u16(b, 20), u16(b, 0), u16(b, method), u16(b, 0), u16(b, 0);
    u32(b, crc), u32(b, static_cast<uint32_t>(packed.size())), u32(b, static_cast<uint32_t>(e.content.size()));
    u16(b, static_cast<uint16_t>(e.name.size())), u16(b, 0);
    b += e.name;
    zip.data.push_back(b.size());
    b += packed;
    std::string c;
    // The same fields sit elsewhere in this 46 byte record: flags at 8, method at 10, packed size
    // at 20, unpacked size at 24, and the local header's offset at 42.
    u32(c, 0x02014b50), u16(c, 20), u16(c, 20), u16(c, 0), u16(c, method), u16(c, 0), u16(c, 0);
    u32(c, crc), u32(c, static_cast<uint32_t>(packed.size())), u32(c, static_cast<uint32_t>(e.content.size()));
    u16(c, static_cast<uint16_t>(e.name.size())), u16(c, 0), u16(c, 0), u16(c, 0), u16(c, 0);
    // 0x10 is the DOS folder attribute. Looking at the last character requires a name that is not
    // empty.
    u32(c, e.name.back() == '/' ? 0x10 : 0), u32(c, static_cast<uint32_t>(zip.local.back()));
    c += e.name;
    records.push_back(c);
  }
  const size_t dir_offset = zip.bytes.size();
  for (const std::string& c : records) {
    zip.central.push_back(zip.bytes.size());
    zip.bytes += c;
  }
  const size_t dir_size = zip.bytes.size() - dir_offset;
  zip.end = zip.bytes.size();
  std::string& b = zip.bytes;
  // The directory's size lands at end + 12 and its offset at end + 16, where two of the damage
  // cases write.
  u32(b, 0x06054b50), u16(b, 0), u16(b, 0), u16(b, static_cast<uint16_t>(entries.size()));
  u16(b, static_cast<uint16_t>(entries.size())), u32(b, static_cast<uint32_t>(dir_size));
  u32(b, static_cast<uint32_t>(dir_offset)), u16(b, 0);
  return zip;
}

// A picture-sized text that deflate shrinks a lot.
const std::string kXml = [] {
  std::string s = "<Window size=\"664,480\">";
  for (int i = 0; i < 200; ++i) s += "<Label name=\"l" + std::to_string(i) + "\" text=\"立即安装\"/>";
  return s + "</Window>";
}();

std::vector<Entry> Entries() {
  return {{"img/", ""}, {"img/a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels"}, {"ui.xml", kXml, true}};
}

TEST(ResourceZip, ReadsStoredAndDeflatedEntriesAndSkipsFolders) {
  const Zip zip = Build(Entries());
  ResourceZip archive;
  ASSERT_TRUE(archive.Load(zip.span()));
  EXPECT_EQ(archive.size(), 2u);
  ASSERT_NE(archive.Find("ui.xml"), nullptr);
  EXPECT_EQ(*archive.Find("ui.xml"), kXml);
  ASSERT_NE(archive.Find("img/a.png"), nullptr);
  EXPECT_EQ(*archive.Find("img/a.png"), Entries()[1].content);
  EXPECT_EQ(archive.Find("img/"), nullptr);
  EXPECT_EQ(archive.Find("missing.png"), nullptr);
}

// A damaged or hostile archive is refused whole: Load says false and no entry
// of it can be found, whatever the damage, and nothing crashes.
TEST(ResourceZip, RefusesDamagedArchives) {
  struct Case {
    const char* what;
    std::function<void(Zip&)> damage;
  } cases[] = {
      {"empty", [](Zip& z) { z.bytes.clear(); }},
      {"not a zip", [](Zip& z) { z.bytes = "just some text, long enough to hold an end record"; }},
      {"cut in the middle", [](Zip& z) { z.bytes.resize(z.bytes.size() / 2); }},
      {"cut before the end record's last bytes", [](Zip& z) { z.bytes.resize(z.bytes.size() - 3); }},
      {"a stored entry's byte changed (CRC)", [](Zip& z) { z.bytes[z.data[1] + 9] ^= 0x20; }},
      {"a deflated entry's stream garbled",
       [](Zip& z) {
         // The first 0xFF already breaks the stream: its block type bits are 11, a value deflate
         // reserves.
         for (size_t i = 0; i < 16; ++i) z.bytes[z.data[2] + i] = static_cast<char>(0xFF);
       }},
      {"an unknown compression method",
       [](Zip& z) {
         // Changed in both headers, so that they still agree and the method itself is the reason
         // for refusal.
         z.Put16(z.local[2] + 8, 99);
         z.Put16(z.central[2] + 10, 99);
       }},
      {"an encrypted entry",
       [](Zip& z) {
         z.Put16(z.local[1] + 6, 1);
         z.Put16(z.central[1] + 8, 1);
       }},
      {"the directory placed past the end", [](Zip& z) { z.Put32(z.end + 16, 0x7FFFFFF0); }},
      {"the directory longer than the archive", [](Zip& z) { z.Put32(z.end + 12, 0x00FFFFFF); }},
      {"a local header past the end", [](Zip& z) { z.Put32(z.central[1] + 42, 0x7FFFFFF0); }},
      {"a local header that is not one", [](Zip& z) { z.Put32(z.central[1] + 42, 3); }},
      {"an entry's data running past the end",
       [](Zip& z) {
         z.Put32(z.local[1] + 18, 0x7FFFFFF0);
         z.Put32(z.central[1] + 20, 0x7FFFFFF0);
       }},
      {"a deflated entry claiming a far larger size (4 GiB - 2)",
       [](Zip& z) {
         // One below 0xFFFFFFFF, the zip64 marker, so the value counts as an ordinary size.
         z.Put32(z.local[2] + 22, 0xFFFFFFFE);
         z.Put32(z.central[2] + 24, 0xFFFFFFFE);
       }},
      {"a deflated entry claiming a slightly larger size",
       [](Zip& z) {
         // The stream and its CRC stay intact here; only comparing the unpacked length with the
         // claimed one shows that a byte is lacking.
         const uint32_t size = static_cast<uint32_t>(kXml.size() + 1);
         z.Put32(z.local[2] + 22, size);
         z.Put32(z.central[2] + 24, size);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built afresh for each case, so damage does not add up.
    Zip zip = Build(Entries());
    c.damage(zip);
    ResourceZip archive;
    EXPECT_FALSE(archive.Load(zip.span()));
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_EQ(archive.Find("ui.xml"), nullptr);
  }
}

TEST(ResourceZip, AFailedLoadForgetsTheArchiveBefore) {
  ResourceZip archive;
  // The temporary Zip lives until the end of this full expression, so the span stays valid during
  // Load.
  ASSERT_TRUE(archive.Load(Build(Entries()).span()));
  Zip damaged = Build(Entries());
  // Offset 9 is the "i" of "pixels", after the 8 signature bytes and the "p"; flipping 0x20 makes
  // it "I" and the stored CRC no longer fits.
  damaged.bytes[damaged.data[1] + 9] ^= 0x20;
  EXPECT_FALSE(archive.Load(damaged.span()));
  EXPECT_EQ(archive.Find("ui.xml"), nullptr);
}

}  // namespace
}  // namespace velmora::ui
