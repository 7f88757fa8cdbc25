#include "stamp.h"

#include <gtest/gtest.h>

#include "pe_security_directory.h"
#include "config/channel_record.h"
#include "support/temp_dir.h"

namespace velmora::stamp {
namespace {

void Put(std::string& f, size_t at, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f[at + i]);
  return v;
}

constexpr size_t kPe = 0x80;
constexpr size_t kOptional = kPe + 24;

// A minimal PE image: headers, 512 bytes of sections and, when `cert_size` is
// not 0, a certificate table of that size at the end (or before `trailing`).
std::string MakePe(uint16_t magic, uint32_t cert_size, const std::string& trailing = "") {
  const size_t dirs = kOptional + (magic == 0x20B ? 112 : 96);
  std::string f(0x400, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  Put(f, 0x3C, kPe, 4);
  f.replace(kPe, 4, std::string("PE\0\0", 4));
  Put(f, kPe + 4 + 16, magic == 0x20B ? 240 : 224, 2);  // SizeOfOptionalHeader
  Put(f, kOptional, magic, 2);
  Put(f, dirs - 4, 16, 4);  // NumberOfRvaAndSizes
  if (cert_size) {
    Put(f, dirs + 4 * 8, static_cast<uint32_t>(f.size()), 4);
    Put(f, dirs + 4 * 8 + 4, cert_size, 4);
    std::string cert(cert_size, 'c');
    Put(cert, 0, cert_size, 4);  // WIN_CERTIFICATE dwLength
    f += cert;
  }
  return f + trailing;
}

constexpr char kJson[] = R"({"channel_id":10000,"build_id":1427})";

TEST(StampTest, PeWithCertificateTableGrowsTheTable) {
  for (uint16_t magic : {uint16_t{0x20B}, uint16_t{0x10B}}) {
    const std::string pe = MakePe(magic, 0x208);
    const auto before = FindSecurityDirectory(pe);
    ASSERT_TRUE(before) << magic;
    const StampOutcome out = StampFile(pe, kJson, false);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.placed_in_certificate_table);
    const std::string record = BuildChannelRecord(kJson);
    EXPECT_EQ(out.bytes.size(), pe.size() + record.size());
    EXPECT_EQ(out.bytes.substr(pe.size()), record);
    const auto after = FindSecurityDirectory(out.bytes);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->table_offset, before->table_offset);
    EXPECT_EQ(after->table_size, 0x208 + record.size());
    EXPECT_EQ(Get32(out.bytes, after->table_offset), 0x208u);  // the entry itself is unchanged
    EXPECT_EQ(after->table_offset + after->table_size, out.bytes.size());
    EXPECT_EQ(record.size() % 8, 0u);
  }
}

TEST(StampTest, OtherFilesGetTheRecordAppended) {
  for (const std::string& file : {MakePe(0x20B, 0), std::string("#!/bin/sh\nexit 0\n")}) {
    const StampOutcome out = StampFile(file, kJson, false);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_FALSE(out.placed_in_certificate_table);
    EXPECT_EQ(out.bytes, file + BuildChannelRecord(kJson));
  }
}

TEST(StampTest, ReadsBackThroughTheInstallersReader) {
  testing::TempDir dir;
  const StampOutcome out = StampFile(MakePe(0x20B, 0x100), kJson, false);
  ASSERT_TRUE(out.ok);
  testing::WriteFile(dir / "setup.exe", out.bytes);
  const ChannelTextRead read = ReadChannelText(dir / "setup.exe");
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.json, kJson);
}

TEST(StampTest, Refusals) {
  const std::string signed_pe = MakePe(0x20B, 0x100);
  const std::string stamped = StampFile(signed_pe, kJson, false).bytes;
  struct Case {
    const char* name;
    std::string file;
    std::string json;
    const char* error_part;
  };
  const Case cases[] = {
      {"already stamped", stamped, kJson, "already carries"},
      {"table not at the end", MakePe(0x20B, 0x100, "tail"), kJson, "does not end the file"},
      {"not JSON", signed_pe, "{\"channel_id\":", "does not parse"},
      {"NUL in the text", signed_pe, std::string("{}\0{}", 5), "NUL"},
  };
  for (const auto& c : cases) {
    const StampOutcome out = StampFile(c.file, c.json, false);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_NE(out.error.find(c.error_part), std::string::npos) << c.name << ": " << out.error;
  }
}

TEST(StampTest, ReplaceTakesTheOldRecordOut) {
  const std::string signed_pe = MakePe(0x20B, 0x100);
  const std::string first = StampFile(signed_pe, kJson, false).bytes;
  const std::string other = R"({"channel_id":20001})";
  const StampOutcome out = StampFile(first, other, true);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.bytes, StampFile(signed_pe, other, false).bytes);
}

}  // namespace
}  // namespace velmora::stamp
