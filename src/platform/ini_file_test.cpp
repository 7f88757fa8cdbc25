/*
 * Checks IniFile from parsing through lookup to saving. The lookup tests parse one shared record
 * held in memory; the file tests save or load inside a temporary folder and compare raw bytes, so
 * line ends, key order and byte-order marks all count. Unreadable files must come back as an empty
 * optional.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

// Packs the awkward inputs into one text: a byte-order mark, mixed line ends, blanks around a key
// and its quoted value, an empty value, a comment containing "=", a repeated key and a section
// reopened in other case. Were the mark not stripped, the first line would not start with "[" and
// config1 would land in the unnamed section.
constexpr char kRecord[] =
    "\xEF\xBB\xBF[Profile]\r\n"
    "config1=0123456789abcdef0123456789abcdefEXTRA\r\n"
    "  Config2 = \"quoted\"  \r\n"
    "config3=\r\n"
    "; comment=ignored\n"
    "config5=12abc\n"
    "neg=-7\n"
    "huge=99999999999999999999\n"
    "config2=second copy is ignored\n"
    "[other]\n"
    "config1=wrong section\n"
    "[PROFILE]\n"
    "late=joined to the first\n";

TEST(IniFile, LooksUpSectionsAndKeysIgnoringCase) {
  const IniFile ini = IniFile::Parse(kRecord);
  struct Case {
    const char* section;
    const char* key;
    size_t max_chars;
    std::string expected;
  };
  // A limit of 32 cuts exactly the trailing "EXTRA" from config1. An empty value such as config3
  // is still found and gives "", while a missing key, a missing section or a commented line gives
  // the default. "joined t" is the first eight characters of a value from the reopened section.
  const Case cases[] = {
      {"Profile", "config1", 32, "0123456789abcdef0123456789abcdef"},
      {"profile", "CONFIG1", 65535, "0123456789abcdef0123456789abcdefEXTRA"},
      {"PROFILE", "config2", 32, "quoted"},
      {"Profile", "config3", 32, ""},
      {"Profile", "config4", 32, "def"},
      {"Profile", "; comment", 32, "def"},
      {"Missing", "config1", 32, "def"},
      {"Profile", "late", 8, "joined t"},
      {"other", "config1", 32, "wrong section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.GetString(c.section, c.key, "def", c.max_chars), c.expected);
  }
}

TEST(IniFile, ReadsLeadingIntegersWithDefault) {
  const IniFile ini = IniFile::Parse(kRecord);
  EXPECT_EQ(ini.GetInt("Profile", "config5", 0), 12);
  // The sign is taken off before the digits are counted, then applied to the result.
  EXPECT_EQ(ini.GetInt("Profile", "neg", 0), -7);
  EXPECT_EQ(ini.GetInt("Profile", "config1", 5), 123456789);  // "0123456789abc..." leads with digits
  EXPECT_EQ(ini.GetInt("Profile", "config2", 5), 5);          // not a number
  EXPECT_EQ(ini.GetInt("Profile", "config3", 5), 5);          // empty
  // The number exceeds even an unsigned 64-bit integer, so the conversion reports an error and the
  // default is returned, not a clamped value.
  EXPECT_EQ(ini.GetInt("Profile", "huge", 5), 5);             // does not fit
  EXPECT_EQ(ini.GetInt("Profile", "missing", 0), 0);
}

TEST(IniFile, CutsByCharactersNotBytes) {
  const IniFile ini = IniFile::Parse("[s]\nk=安卓应用\n");
  // Each of these characters takes three UTF-8 bytes, so a limit of 2 must return six bytes;
  // cutting at byte 2 would split the first character.
  EXPECT_EQ(ini.GetString("s", "k", "", 2), "安卓");
}

TEST(IniFile, WritesCrlfRecordAndReadsItBack) {
  testing::TempDir dir;
  IniFile ini;
  ini.Set("Profile", "config1", "aa");
  ini.Set("Profile", "config2", "bb");
  ini.Set("Other", "x", "1");
  // Both names match ignoring case, so only the value changes: the line keeps its place and its
  // first spelling, "config1=cc".
  ini.Set("PROFILE", "CONFIG1", "cc");  // replaces in place
  ini.Set("profile", "config5", "1");
  EXPECT_EQ(ini.ToString(), "[Profile]\r\nconfig1=cc\r\nconfig2=bb\r\nconfig5=1\r\n[Other]\r\nx=1\r\n");

  const auto path = dir / "GlobalMgr.db";
  ASSERT_TRUE(ini.Save(path));
  // An IniFile not made by parsing is kNarrow, so the file holds the text with no mark in front.
  EXPECT_EQ(testing::ReadFile(path), ini.ToString());
  const auto loaded = IniFile::Load(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetInt("Profile", "config5", 0), 1);
  // Save does not create folders: the temporary file beside the target cannot be opened, and the
  // result is false.
  EXPECT_FALSE(ini.Save(dir / "no" / "such" / "folder" / "x.db"));
}

// UTF-16LE bytes of ASCII or BMP text, no byte-order mark.
std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // Low byte first by arithmetic, so the result does not depend on the host's byte order.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// A record saved by a Windows editor as "Unicode" is UTF-16LE with a
// byte-order mark; one saved as "UTF-8" starts with EF BB BF. Both read like
// narrow text, and a rewrite keeps the encoding that was found.
TEST(IniFile, ReadsAndRewritesInTheEncodingFound) {
  // The stray-nul case below skips 11 code units of this text, the nine of "[Profile]" plus CR and
  // LF, and puts a single NUL unit in their place.
  const std::u16string record = u"[Profile]\r\nconfig1=0123456789abcdef0123456789abcdef\r\nname=\u5b89\u5353\r\n";
  struct Case {
    const char* what;
    std::string file;
    IniFile::Encoding encoding;
    std::string bom;
  } cases[] = {
      {"utf-16le", "\xFF\xFE" + Utf16Le(record), IniFile::Encoding::kUtf16Le, "\xFF\xFE"},
      // A NUL code unit ends its line, not the file.
      {"utf-16le, stray nul", "\xFF\xFE" + Utf16Le(u"[Profile]") + std::string(2, '\0') +
                                  Utf16Le(record.substr(11)),
       IniFile::Encoding::kUtf16Le, "\xFF\xFE"},
      {"utf-8 bom", "\xEF\xBB\xBF[Profile]\r\nconfig1=0123456789abcdef0123456789abcdef\r\n"
                    "name=\xE5\xAE\x89\xE5\x8D\x93\r\n",
       IniFile::Encoding::kUtf8Bom, "\xEF\xBB\xBF"},
      {"narrow", "[Profile]\r\nconfig1=0123456789abcdef0123456789abcdef\r\n"
                 "name=\xE5\xAE\x89\xE5\x8D\x93\r\n",
       IniFile::Encoding::kNarrow, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const auto path = dir / "GlobalMgr.db";
    testing::WriteFile(path, c.file);
    auto ini = IniFile::Load(path);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->encoding(), c.encoding);
    EXPECT_EQ(ini->GetString("Profile", "config1", "", 32), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(ini->GetString("Profile", "name", ""), "\xE5\xAE\x89\xE5\x8D\x93");
    // A new key proves the file was really rewritten, and it must land at the end of its section.
    ini->Set("Profile", "config5", "1");
    ASSERT_TRUE(ini->Save(path));
    // Saving builds every line afresh with CRLF, so the stray NUL is gone and both UTF-16 cases
    // share one expected result.
    const std::string expected_text =
        "[Profile]\r\nconfig1=0123456789abcdef0123456789abcdef\r\n"
        "name=\xE5\xAE\x89\xE5\x8D\x93\r\nconfig5=1\r\n";
    const std::string expected =
        c.encoding == IniFile::Encoding::kUtf16Le
            ? c.bom + Utf16Le(u"[Profile]\r\nconfig1=0123456789abcdef0123456789abcdef\r\n"
                              u"name=\u5b89\u5353\r\nconfig5=1\r\n")
            : c.bom + expected_text;
    EXPECT_EQ(testing::ReadFile(path), expected);
  }
}

TEST(IniFile, FileThatCannotBeReadIsAResultNotAnException) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder.db");
  // The two paths can fail at different steps: the missing file at opening, the folder as late as
  // the first read.
  for (const auto& path : {dir / "missing.db", dir / "folder.db"}) {
    std::optional<IniFile> loaded;
    EXPECT_NO_THROW(loaded = IniFile::Load(path)) << path;
    EXPECT_FALSE(loaded) << path;
  }
}

}  // namespace
}  // namespace velmora::platform
