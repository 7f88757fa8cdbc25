/*
 * Checks the system facts that other code puts into its texts: processor, version, architecture,
 * locale, memory and GUIDs. Pure helpers such as FormatOsVersion, LocaleTextFromParts and
 * FormatGuidText get fixed inputs and exact results. The functions that ask the real machine are
 * held to shapes and bounds instead, since their answers differ from one computer to the next.
 */
#include "sysinfo/system_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/text.h"

namespace velmora::sysinfo {
namespace {

TEST(VendorFromBrand, VendorTable) {
  // Matching ignores case and leading spaces. An empty brand gives 0, and a brand naming neither
  // maker gives 3.
  const std::pair<const char*, int> cases[] = {
      {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 1},
      {"AMD Ryzen 7 5800X 8-Core Processor", 2},
      {"Genuine Virtual CPU", 3},
      {"", 0},
      {"INTEL XEON", 1},
      {"        amd epyc", 2},
      {"QEMU Virtual CPU version 2.5+", 3},
  };
  for (const auto& [brand, vendor] : cases) EXPECT_EQ(VendorFromBrand(brand), vendor) << brand;
}

TEST(QueryProcessor, VendorFollowsTheBrandReadFromCpuid) {
  const ProcessorInfo info = QueryProcessor();
  // CPUID returns the brand in three leaves of 16 bytes, hence 48 at most.
  EXPECT_LE(info.brand.size(), 48u);
  // A std::string can carry embedded zeros, so padding after the name has to be cut off.
  EXPECT_EQ(info.brand.find('\0'), std::string::npos);
  EXPECT_EQ(info.vendor, VendorFromBrand(info.brand));
}

TEST(FormatOsVersion, BuildKeepsItsLow16Bits) {
  EXPECT_EQ(FormatOsVersion(10, 0, 19045), L"10.0.19045");
  EXPECT_EQ(FormatOsVersion(10, 0, 0xF0000000u | 19045), L"10.0.19045");
  // 0x12345678 keeps 0x5678, which is 22136.
  EXPECT_EQ(FormatOsVersion(6, 1, 0x12345678u), L"6.1.22136");
}

TEST(Architecture, NamesOfTheCodesAndOfThisMachine) {
  const std::pair<int, const wchar_t*> codes[] = {
      {0, L"x86"}, {5, L"ARM"}, {6, L"IA64"}, {9, L"x64"}, {12, L"ARM64"}, {1, L"Unknown"}, {-1, L"Unknown"}};
  for (const auto& [code, name] : codes) EXPECT_EQ(ArchitectureNameFromCode(code), name) << code;

#if defined(__x86_64__)
  EXPECT_EQ(GetArchitectureName(), L"x64");
#endif
}

TEST(LocaleTextFromParts, MissingPartsBecomeDefaultValue) {
  EXPECT_EQ(LocaleTextFromParts(L"zh", L"CN"), L"zh-CN");
  EXPECT_EQ(LocaleTextFromParts(L"zh", L""), L"zh-DEFAULT_VALUE");
  EXPECT_EQ(LocaleTextFromParts(L"", L"CN"), L"DEFAULT_VALUE-CN");
  EXPECT_EQ(LocaleTextFromParts(L"", L""), L"DEFAULT_VALUE-DEFAULT_VALUE");
}

TEST(GetLocaleText, LanguageHyphenCountry) {
  // regex_match has to cover the whole text, so stray characters on either side fail. Digits are
  // allowed in the country part.
  const std::wregex form(L"([a-z]{2,8}|DEFAULT_VALUE)-([A-Z0-9]{2,8}|DEFAULT_VALUE)");
  const std::wstring text = GetLocaleText();
  EXPECT_TRUE(std::regex_match(text, form)) << platform::WideToUtf8(text);
}

TEST(Memory, InstalledIsAtLeastTheManagedTotal) {
  const uint64_t total = TotalPhysicalMemoryBytes();
  // Fatal on zero, because both bounds below are computed from this total.
  ASSERT_GT(total, 0u);
  // Installed RAM includes what firmware keeps, so it is never below the
  // total the system manages, and never far above it. 0 means not reported.
  if (const uint64_t installed_kib = InstalledMemoryKiB()) {
    // The shift turns bytes into KiB: a managed total of 8 GiB is 8388608 KiB, so up to 16777216
    // passes.
    EXPECT_GE(installed_kib, total >> 10);
    EXPECT_LE(installed_kib, (total >> 10) * 2);
  }
}

TEST(GuidText, LayoutOfTheFields) {
  // The first two bytes of data4 form the fourth group and the other six the last; 1 has to print
  // as 01.
  Guid g{.data1 = 0x0123ABCDu, .data2 = 0x0EF1, .data3 = 0x4A2B, .data4 = {0x8C, 0x0D, 1, 2, 3, 4, 0xFE, 0xFF}};
  EXPECT_EQ(FormatGuidText(g), "0123ABCD-0EF1-4A2B-8C0D-01020304FEFF");
  EXPECT_EQ(FormatGuidText(Guid{}), "00000000-0000-0000-0000-000000000000");
}

TEST(GuidText, NewGuidIsRandomVersion4InUpperCase) {
  // The fixed 4 is the version digit, and 8, 9, A or B carries the variant bits.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = NewGuidText();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  // The set drops duplicates, so 100 entries mean that no two GUIDs were equal.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace velmora::sysinfo
