/*
 * Checks how the GUID is derived from hardware facts and when a stored record keeps or replaces
 * it. Adapter choice and CheckRecord run on tables of cases without a file; the other tests call
 * GenerateDeviceGuid with FakeFacts and a record in a TempDir, then compare the GUID and, in
 * several, the file's bytes. GenerateDeviceGuid keeps nothing in memory between calls, so a second
 * call stands for the next run and sees just what the first left on disk. Stored GUIDs are one
 * repeated digit, which shows that a returned one came from the record.
 */
#include "report/device_guid.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ini_file.h"
#include "report/device_guid_test_facts.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;

using testing::DiskText;
using testing::FakeFacts;
using testing::kBrand;
using testing::kDisk;
using testing::kMac;
using testing::kMacText;

// As config5 this is text that is present but far too large for an int. Appended to config1, it
// makes the field overlong without touching its first 32 characters.
const std::string kFiveMbOfNines(5 * 1024 * 1024 + 1, '9');
// Read with a limit of 32 it gives 32 letters z, which ParseHexGuid rejects, so the field is not
// empty and yet does not read.
const std::string kNoHash = std::string(5 * 1024 * 1024, 'z');  // no hexadecimal text

// A null c5 leaves config5 out, which marks the older format. An empty hash is stored as an empty
// value, which CheckRecord does not count as a recorded fact.
platform::IniFile Record(const std::string& c1, const std::string& c2, const std::string& c3,
                         const std::string& c4, const char* c5) {
  platform::IniFile ini;
  ini.Set("Profile", "config1", c1);
  ini.Set("Profile", "config2", c2);
  ini.Set("Profile", "config3", c3);
  ini.Set("Profile", "config4", c4);
  if (c5) ini.Set("Profile", "config5", c5);
  return ini;
}

TEST(DeviceGuid, AdapterChoicePrefersPciEthernetOverEarlierVirtual) {
  auto adapter = [](uint8_t last, int type, int rank) {
    NetAdapter a;
    // The leading 0x02 keeps the address from being all zero even when last is 0.
    a.address = {0x02, 0, 0, 0, 0, last};
    a.if_type = type;
    a.rank = rank;
    return a;
  };
  struct Case {
    std::vector<NetAdapter> list;
    std::string mac;
  } cases[] = {
      {{adapter(1, 6, 3), adapter(2, 6, 0)}, "020000000002"},  // virtual, then PCI Ethernet
      {{adapter(1, 6, 0), adapter(2, 6, 0)}, "020000000001"},  // equal rank: first stays
      {{adapter(1, 6, 3), adapter(2, 71, 1)}, "020000000001"}, // wireless never replaces
      {{adapter(1, 6, 3), adapter(2, 23, 2)}, "020000000002"}, // type 23 may
      {{adapter(0, 6, 0)}, "020000000000"},
      {{}, "1a2b3c4d5e6f"},                                    // nothing at all
  };
  // This adapter goes in front of adapter(0, 6, 0) with the same type and rank. If it counted, the
  // rule that the first of equal rank stays would make it win, and the text would be all zeros.
  NetAdapter zero;
  zero.if_type = 6;
  zero.rank = 0;
  cases[4].list.insert(cases[4].list.begin(), zero);  // a zero address is passed over
  for (const auto& c : cases) EXPECT_EQ(ChooseMacText(c.list), c.mac);
}

TEST(DeviceGuid, FreshRecordHoldsGuidAndHashes) {
  TempDir dir;
  // Neither folder level exists yet, so the save works only after GenerateDeviceGuid has created
  // the parent path.
  const auto file = dir / "Halvorn/kelvo/GlobalMgr.db";
  FakeFacts facts(kDisk, kBrand);
  const Guid guid = GenerateDeviceGuid(facts, file);
  // The brand is not part of this GUID, although its hash is stored: it joins the source only when
  // an older record asks for it.
  EXPECT_EQ(GuidHex(guid), Md5Hex(kMacText + DiskText()));
  const std::string text = ReadFile(file);
  // Comparing the whole text also fixes the key order, the CRLF line ends and the lowercase
  // digits.
  EXPECT_EQ(text, "[Profile]\r\nconfig1=" + GuidHex(guid) + "\r\nconfig2=" + Md5Hex(kMacText) +
                      "\r\nconfig3=" + Md5Hex(DiskText()) + "\r\nconfig4=" + Md5Hex(kBrand) +
                      "\r\nconfig5=1\r\n");
}

TEST(DeviceGuid, RecordWithMatchingMacAndCpuKeepsItsGuidWhateverTheDisk) {
  TempDir dir;
  const auto file = dir / "GlobalMgr.db";
  const std::string kept(32, 'a');
  // The disk hash differs, but a match on either config2 or config3 is enough once the CPU hash
  // agrees. Three facts are available and three are recorded, so the stored GUID stands.
  ASSERT_TRUE(Record(kept, Md5Hex(kMacText), Md5Hex("old disk"), Md5Hex(kBrand), "1").Save(file));
  FakeFacts facts(kDisk, kBrand);
  EXPECT_EQ(GuidHex(GenerateDeviceGuid(facts, file)), kept);
}

// Acceptance needs a matching or unreadable CPU hash, evidence from MAC or disk (or both
// unreadable), a readable config1, and no more facts now than were recorded. In "more facts than
// recorded" only config2 and config4 are filled, so present is 2 while available is 3, and the
// record is refused.
TEST(DeviceGuid, RecordChecks) {
  const FactHashes all{Md5Hex(kMacText), Md5Hex(DiskText()), Md5Hex(kBrand)};
  // Without a disk, available is 1 + 0 + 1 = 2. Here the format decides: an older record with two
  // hashes asks for the brand text, a newer one is accepted because 2 <= 2.
  const FactHashes no_disk{Md5Hex(kMacText), "", Md5Hex(kBrand)};
  const std::string g(32, 'b');
  struct Case {
    const char* what;
    platform::IniFile record;
    FactHashes facts;
    bool accepted;
    bool include_brand;
  } cases[] = {
      {"all match", Record(g, all.mac, all.disk, all.cpu, "1"), all, true, false},
      {"disk alone changed", Record(g, all.mac, Md5Hex("x"), all.cpu, "1"), all, true, false},
      {"mac alone changed", Record(g, Md5Hex("x"), all.disk, all.cpu, "1"), all, true, false},
      {"mac and disk changed", Record(g, Md5Hex("x"), Md5Hex("y"), all.cpu, "1"), all, false,
       false},
      {"cpu changed", Record(g, all.mac, all.disk, Md5Hex("other"), "1"), all, false, false},
      {"config1 short", Record(g.substr(1), all.mac, all.disk, all.cpu, "1"), all, false, false},
      {"more facts than recorded", Record(g, all.mac, "", all.cpu, "1"), all, false, false},
      {"old format without disk", Record(g, no_disk.mac, "", no_disk.cpu, nullptr), no_disk,
       false, true},
      {"new format without disk", Record(g, no_disk.mac, "", no_disk.cpu, "1"), no_disk, true,
       false},
      {"old format, all three facts", Record(g, all.mac, all.disk, all.cpu, nullptr), all, true,
       false},
      // Damage to one field costs only that field: a config5 that is there but
      // no number still marks the newer format, an unreadable hash is no
      // evidence either way, and the GUID changes only when config1 is lost.
      {"config5 overflows", Record(g, no_disk.mac, "", no_disk.cpu, "99999999999999999999"),
       no_disk, true, false},
      {"config5 over 5 MB", Record(g, no_disk.mac, "", no_disk.cpu, kFiveMbOfNines.c_str()),
       no_disk, true, false},
      {"config5 is zero", Record(g, no_disk.mac, "", no_disk.cpu, "0"), no_disk, false, true},
      {"config2 unreadable, disk matches", Record(g, kNoHash, all.disk, all.cpu, "1"), all, true,
       false},
      {"config4 unreadable", Record(g, all.mac, all.disk, kNoHash, "1"), all, true, false},
      {"config2 and config3 unreadable", Record(g, kNoHash, kNoHash, all.cpu, "1"), all, true,
       false},
      {"config2 unreadable, disk changed", Record(g, kNoHash, Md5Hex("y"), all.cpu, "1"), all,
       false, false},
      {"config4 unreadable, mac and disk changed",
       Record(g, Md5Hex("x"), Md5Hex("y"), kNoHash, "1"), all, false, false},
      {"config1 unreadable", Record(std::string(32, 'z'), all.mac, all.disk, all.cpu, "1"), all,
       false, false},
  };
  for (const auto& c : cases) {
    const RecordCheck r = CheckRecord(c.record, c.facts);
    EXPECT_EQ(r.accepted, c.accepted) << c.what;
    // The two results are never both true, because CheckRecord returns before it sets accepted
    // once it asks for the brand.
    EXPECT_EQ(r.include_brand, c.include_brand) << c.what;
  }
}

TEST(DeviceGuid, OldRecordIsRewrittenWithBrandThenAccepted) {
  TempDir dir;
  const auto file = dir / "GlobalMgr.db";
  // Both hashes match the current facts, but config5 is missing and no disk is recorded, so the
  // record is made again instead of being accepted.
  ASSERT_TRUE(
      Record(std::string(32, 'c'), Md5Hex(kMacText), "", Md5Hex(kBrand), nullptr).Save(file));
  FakeFacts facts(std::nullopt, kBrand);
  const std::string first = GuidHex(GenerateDeviceGuid(facts, file));
  // The disk text is empty, so the source is the MAC text followed directly by the brand.
  EXPECT_EQ(first, Md5Hex(kMacText + kBrand));
  const auto rewritten = *platform::IniFile::Load(file);
  EXPECT_EQ(rewritten.GetString("Profile", "config1", ""), first);
  EXPECT_EQ(rewritten.GetInt("Profile", "config5", 0), 1);
  // The default "x" tells a config3 written as empty from one that is not there.
  EXPECT_EQ(rewritten.GetString("Profile", "config3", "x"), "");
  EXPECT_EQ(GuidHex(GenerateDeviceGuid(facts, file)), first) << "the next run accepts it";
}

// A record damaged in place keeps its GUID, and is rewritten with each field
// that still reads and the current facts in place of the others.
TEST(DeviceGuid, DamagedRecordKeepsItsGuidAndIsRepaired) {
  TempDir dir;
  const auto file = dir / "GlobalMgr.db";
  const std::string kept(32, 'd');
  // config1 still yields its first 32 characters and config2 is no evidence. The empty config3
  // equals the empty disk hash, so the identity matches through it, and config4 matches the brand.
  // The unreadable config2 still counts as present, which gives 2 <= 2 and acceptance.
  ASSERT_TRUE(Record(kept + kFiveMbOfNines, kNoHash, "", Md5Hex(kBrand), kFiveMbOfNines.c_str())
                  .Save(file));
  FakeFacts facts(std::nullopt, kBrand);
  EXPECT_EQ(GuidHex(GenerateDeviceGuid(facts, file)), kept);
  // Only config2 takes a current hash. The empty config3 counts as readable and stays empty, and
  // config1 is cut to the 32 digits that were read.
  EXPECT_EQ(ReadFile(file), "[Profile]\r\nconfig1=" + kept + "\r\nconfig2=" + Md5Hex(kMacText) +
                                "\r\nconfig3=\r\nconfig4=" + Md5Hex(kBrand) +
                                "\r\nconfig5=1\r\n");
  EXPECT_EQ(GuidHex(GenerateDeviceGuid(facts, file)), kept) << "the repaired record is accepted";
}

// UTF-16LE bytes of ASCII text.
std::string Utf16Le(const std::string& ascii) {
  std::string out;
  // The braces append a list of two characters, so the zero byte is kept; a string literal would
  // end at it. A zero high byte is right for ASCII only.
  for (char c : ascii) out += {c, '\0'};
  return out;
}

// A record that an editor saved as UTF-16LE: its GUID is read, and when the
// record has to be rewritten, it is written in UTF-16LE again.
TEST(DeviceGuid, Utf16RecordIsReadAndRewrittenInUtf16) {
  TempDir dir;
  const auto file = dir / "GlobalMgr.db";
  const std::string kept(32, 'e');
  const auto record = [&](const std::string& cpu) {
    // FF FE is the UTF-16LE byte order mark. It stands outside Utf16Le because it is already in
    // its final bytes.
    return "\xFF\xFE" + Utf16Le("[Profile]\r\nconfig1=" + kept + "\r\nconfig2=" + Md5Hex(kMacText) +
                                "\r\nconfig3=\r\nconfig4=" + cpu + "\r\nconfig5=1\r\n");
  };
  velmora::testing::WriteFile(file, record(Md5Hex(kBrand)));
  FakeFacts facts(std::nullopt, kBrand);
  EXPECT_EQ(GuidHex(GenerateDeviceGuid(facts, file)), kept);
  EXPECT_EQ(ReadFile(file), record(Md5Hex(kBrand))) << "an accepted record is left alone";

  // A different CPU hash refuses the record, and config5=1 keeps the brand out of the new source.
  // With no disk that leaves the MAC text alone. The encoding is copied from the loaded record
  // before the check, so it survives the refusal.
  velmora::testing::WriteFile(file, record(Md5Hex("another processor")));
  const std::string made = GuidHex(GenerateDeviceGuid(facts, file));
  EXPECT_EQ(made, Md5Hex(kMacText));
  const std::string text = ReadFile(file);
  EXPECT_EQ(text, "\xFF\xFE" + Utf16Le("[Profile]\r\nconfig1=" + made + "\r\nconfig2=" +
                                       Md5Hex(kMacText) + "\r\nconfig3=\r\nconfig4=" +
                                       Md5Hex(kBrand) + "\r\nconfig5=1\r\n"));
}

TEST(DeviceGuid, UnreadableOrUnwritableRecordStillGivesTheSameGuid) {
  TempDir dir;
  velmora::testing::WriteFile(dir / "blocker", "a file where a folder should be");
  std::filesystem::create_directories(dir / "folder" / "GlobalMgr.db");
  // Below a file (cannot be made), and a folder where the record belongs
  // (cannot be read, cannot be replaced).
  for (const auto& file : {dir / "blocker" / "GlobalMgr.db", dir / "folder" / "GlobalMgr.db"}) {
    FakeFacts facts(kDisk, "");
    // Neither path gives a record to load, and a failed folder creation or save does not stop
    // generation. Both calls therefore compute the same MD5 from the same facts, with nothing
    // remembered in between.
    EXPECT_EQ(GuidHex(GenerateDeviceGuid(facts, file)), Md5Hex(kMacText + DiskText())) << file;
    EXPECT_EQ(GuidHex(GenerateDeviceGuid(facts, file)), Md5Hex(kMacText + DiskText())) << file;
  }
  // The failed save must not have removed or replaced the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder" / "GlobalMgr.db"));
}

}  // namespace
}  // namespace velmora::report
