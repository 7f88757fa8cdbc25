#include "stamp.h"

#include <gtest/gtest.h>

#include "pe_headers.h"
#include "verify.h"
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
// not 0, a certificate table of that size at the end (or before `trailing`)
// holding one entry: its header and a DER sequence standing for the
// signature. The header checksum is right.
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
    Put(cert, 4, 0x0200, 2);     // wRevision
    Put(cert, 6, 0x0002, 2);     // PKCS #7 signed data
    cert[8] = 0x30;              // SEQUENCE, two length bytes
    cert[9] = static_cast<char>(0x82);
    Put(cert, 10, (cert_size - 12) >> 8, 1);
    Put(cert, 11, (cert_size - 12) & 0xFF, 1);
    f += cert;
  }
  f += trailing;
  const auto pe = ReadPeHeaders(f);
  Put(f, pe->checksum_offset, ComputePeChecksum(f, pe->checksum_offset), 4);
  return f;
}

bool ChecksumRight(const std::string& f) {
  const auto pe = ReadPeHeaders(f);
  return pe && Get32(f, pe->checksum_offset) == ComputePeChecksum(f, pe->checksum_offset);
}

constexpr char kJson[] = R"({"channel_id":10000,"build_id":1427})";

TEST(StampTest, PeWithCertificateTableGrowsTheTable) {
  for (uint16_t magic : {uint16_t{0x20B}, uint16_t{0x10B}}) {
    const std::string pe = MakePe(magic, 0x208);
    const auto before = ReadPeHeaders(pe);
    ASSERT_TRUE(before) << magic;
    const StampOutcome out = StampFile(pe, kJson, false);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.placed_in_certificate_table);
    const std::string record = BuildChannelRecord(kJson);
    EXPECT_EQ(out.bytes.size(), pe.size() + record.size());
    EXPECT_EQ(out.bytes.substr(pe.size()), record);
    const auto after = ReadPeHeaders(out.bytes);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->table_offset, before->table_offset);
    EXPECT_EQ(after->table_size, 0x208 + record.size());
    // The entry's own length covers the record, so the record is part of the
    // signature's entry and not a broken entry of its own.
    EXPECT_EQ(Get32(out.bytes, after->table_offset), 0x208 + record.size());
    EXPECT_EQ(after->table_offset + after->table_size, out.bytes.size());
    EXPECT_EQ(record.size() % 8, 0u);
    EXPECT_TRUE(ChecksumRight(out.bytes));
    const VerifyOutcome check = VerifyStampedFile(out.bytes);
    EXPECT_TRUE(check.ok) << check.error;
  }
}

// Signers pad the last entry to 8 bytes; the record comes after the padding,
// and with several entries only the last one grows.
TEST(StampTest, LastOfSeveralEntriesGrowsOverItsPadding) {
  std::string pe = MakePe(0x20B, 0x100);
  const uint32_t table = ReadPeHeaders(pe)->table_offset;
  Put(pe, table, 0xFB, 4);  // first entry: 0xFB bytes, padded to 0x100
  std::string second(0x80, '\0');
  Put(second, 0, 0x7D, 4);  // second entry: 0x7D bytes, padded to 0x80
  Put(second, 4, 0x0200, 2);
  Put(second, 6, 0x0002, 2);
  second[8] = 0x30;
  second[9] = 0x10;
  pe += second;
  Put(pe, ReadPeHeaders(pe)->entry_offset + 4, 0x180, 4);
  const StampOutcome out = StampFile(pe, kJson, false);
  ASSERT_TRUE(out.ok) << out.error;
  const size_t record = BuildChannelRecord(kJson).size();
  EXPECT_EQ(Get32(out.bytes, table), 0xFBu);
  EXPECT_EQ(Get32(out.bytes, table + 0x100), 0x80 + record);
  const VerifyOutcome check = VerifyStampedFile(out.bytes);
  EXPECT_TRUE(check.ok) << check.error;
}

TEST(StampTest, OtherFilesGetTheRecordAppended) {
  for (const std::string& file : {MakePe(0x20B, 0), std::string("#!/bin/sh\nexit 0\n")}) {
    const StampOutcome out = StampFile(file, kJson, false);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_FALSE(out.placed_in_certificate_table);
    const std::string appended = file + BuildChannelRecord(kJson);
    ASSERT_EQ(out.bytes.size(), appended.size());
    if (const auto pe = ReadPeHeaders(file)) {
      // Only the checksum differs, and it is right for the longer file.
      EXPECT_EQ(out.bytes.substr(0, pe->checksum_offset), appended.substr(0, pe->checksum_offset));
      EXPECT_EQ(out.bytes.substr(pe->checksum_offset + 4), appended.substr(pe->checksum_offset + 4));
      EXPECT_TRUE(ChecksumRight(out.bytes));
    } else {
      EXPECT_EQ(out.bytes, appended);
    }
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
      {"entry longer than the table", [&] {
         std::string f = signed_pe;
         Put(f, ReadPeHeaders(f)->table_offset, 0x108, 4);
         return f;
       }(), kJson, "entries do not fill it"},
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

  // A file stamped before the entry's length grew with the record: the old
  // record is taken out all the same.
  std::string older = signed_pe + BuildChannelRecord(kJson);
  Put(older, ReadPeHeaders(older)->entry_offset + 4,
      static_cast<uint32_t>(0x100 + BuildChannelRecord(kJson).size()), 4);
  const StampOutcome from_older = StampFile(older, other, true);
  ASSERT_TRUE(from_older.ok) << from_older.error;
  EXPECT_EQ(from_older.bytes, StampFile(signed_pe, other, false).bytes);
}

TEST(StampTest, ChecksumLeavesItsOwnFieldOutAndCountsAnOddLastByte) {
  const std::string pe = MakePe(0x20B, 0);
  const uint64_t at = ReadPeHeaders(pe)->checksum_offset;
  std::string other_field = pe;
  Put(other_field, at, 0xDEADBEEF, 4);
  EXPECT_EQ(ComputePeChecksum(other_field, at), ComputePeChecksum(pe, at));
  // One more byte 0x01: the length and the sum each grow by one.
  EXPECT_EQ(ComputePeChecksum(pe + '\x01', at), ComputePeChecksum(pe, at) + 2);
  // Words of 0xFFFF carry around: 0xFFFF + 0x0001 folds to 0x0001.
  std::string zeros(8, '\0');
  EXPECT_EQ(ComputePeChecksum(zeros, 100), 8u);
  EXPECT_EQ(ComputePeChecksum(std::string("\xFF\xFF\x01\x00", 4), 100), 1u + 4u);
}

// What --verify refuses, each from a good stamped file with one fault.
TEST(VerifyTest, RefusesEachFault) {
  const std::string signed_pe = MakePe(0x20B, 0x100);
  const std::string good = StampFile(signed_pe, kJson, false).bytes;
  ASSERT_TRUE(VerifyStampedFile(good).ok) << VerifyStampedFile(good).error;
  const uint64_t table = ReadPeHeaders(good)->table_offset;
  const uint64_t checksum_at = ReadPeHeaders(good)->checksum_offset;
  auto edited = [&](auto edit) {
    std::string f = good;
    edit(f);
    if (const auto pe = ReadPeHeaders(f)) Put(f, pe->checksum_offset, ComputePeChecksum(f, pe->checksum_offset), 4);
    return f;
  };
  struct Case {
    const char* name;
    std::string file;
    const char* error_part;
  };
  const Case cases[] = {
      {"not stamped", signed_pe, "no valid channel record"},
      {"checksum left stale", [&] {
         std::string f = good;
         Put(f, checksum_at, Get32(f, checksum_at) + 1, 4);
         return f;
       }(), "checksum"},
      {"entry not covering the record", edited([&](std::string& f) { Put(f, table, 0x100, 4); }),
       "outside the certificate entry"},
      {"signature running into the record",
       edited([&](std::string& f) { Put(f, table + 10, 0x01, 1); }), "overlaps the signature"},
      {"entry that is no signature", edited([&](std::string& f) { Put(f, table + 6, 0x0001, 2); }),
       "not a PKCS #7 signature"},
      {"JSON that does not parse", [] {
         std::string f = MakePe(0x20B, 0) + BuildChannelRecord(R"({"channel_id":)");
         const auto pe = ReadPeHeaders(f);
         Put(f, pe->checksum_offset, ComputePeChecksum(f, pe->checksum_offset), 4);
         return f;
       }(), "does not parse"},
  };
  for (const auto& c : cases) {
    const VerifyOutcome out = VerifyStampedFile(c.file);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_NE(out.error.find(c.error_part), std::string::npos) << c.name << ": " << out.error;
  }
}

}  // namespace
}  // namespace velmora::stamp
