/*
 * Checks the registry helpers by writing values and reading them back. Each test first sets up its
 * own TempRegistry, then stores data through SystemRegistry() or the RegWrite functions. The typed
 * reads take a fallback, and the tables pick one that differs from the stored data, so the result
 * shows whether a value was accepted or refused. The last test does the same with several threads
 * writing to one key.
 */
#include "platform/registry.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/temp_registry.h"

namespace velmora::platform {
namespace {

constexpr Hive kLm = Hive::LocalMachine;
constexpr wchar_t kKey[] = L"SOFTWARE\\Halvorn\\Velmora";

// The bytes end with the NUL that String adds: "ab" gives 6 bytes, not 4.
std::vector<uint8_t> Utf16(std::wstring_view s) { return RegValue::String(s).data; }

TEST(RegReadString, AcceptsOnlyProperTextValues) {
  testing::TempRegistry registry;
  // 6 bytes plus one make 7, which is no whole number of 16-bit units.
  std::vector<uint8_t> odd = Utf16(L"ab");
  odd.push_back(0);
  std::vector<uint8_t> unterminated = Utf16(L"ab");
  // Cuts off the two bytes of the NUL and leaves the 4 bytes of "ab".
  unterminated.resize(unterminated.size() - 2);
  std::vector<uint8_t> embedded = Utf16(L"ab");
  // Offset 2 is just past the 'a', so the units become a, NUL, b, NUL.
  embedded.insert(embedded.begin() + 2, {0, 0});

  struct Case {
    const char* what;
    RegValue value;
    std::wstring expected;
  };
  // The size limit counts the NUL: 259 * 2 + 2 = 520 bytes are still read, while 260 * 2 + 2 = 522
  // give the fallback, not a shortened text.
  const Case cases[] = {
      {"REG_SZ", RegValue::String(L"C:\\Program Files"), L"C:\\Program Files"},
      {"REG_EXPAND_SZ is not expanded", RegValue::String(L"%TEMP%\\x", kRegExpandSz), L"%TEMP%\\x"},
      {"empty text", RegValue::String(L""), L""},
      {"259 chars + NUL = 520 bytes", RegValue::String(std::wstring(259, L'x')), std::wstring(259, L'x')},
      {"260 chars + NUL = 522 bytes", RegValue::String(std::wstring(260, L'x')), L"def"},
      {"REG_DWORD", RegValue::Dword(1), L"def"},
      {"REG_BINARY holding text", RegValue{kRegBinary, Utf16(L"ab")}, L"def"},
      {"odd byte count", RegValue{kRegSz, odd}, L"def"},
      {"not terminated", RegValue{kRegSz, unterminated}, L"def"},
      {"no bytes at all", RegValue{kRegSz, {}}, L"def"},
      {"stops at the first NUL", RegValue{kRegSz, embedded}, L"a"},
      {"surrogate pair", RegValue::String(L"\U0001F600"), L"\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SystemRegistry().SetValue(kLm, kKey, L"Value", c.value), RegStatus::kOk);
    // Written as "Value" and read as "value": names match whatever their case.
    EXPECT_EQ(RegReadString(kLm, kKey, L"value", L"def"), c.expected);
  }
  EXPECT_EQ(RegReadString(kLm, kKey, L"Missing", L"1.0.0.0"), L"1.0.0.0");
  EXPECT_EQ(RegReadString(kLm, L"SOFTWARE\\Missing", L"Value", L"1.0.0.0"), L"1.0.0.0");
}

TEST(RegReadQword, AcceptsOnlyQwords) {
  testing::TempRegistry registry;
  struct Case {
    const char* what;
    RegValue value;
    uint64_t expected;
  };
  // The first number needs more than 32 bits, so a read that dropped the upper half would return
  // 1. A stored 7 of another type is neither widened nor parsed.
  const Case cases[] = {
      {"REG_QWORD", RegValue::Qword(0x1'0000'0001ull), 0x1'0000'0001ull},
      {"REG_DWORD", RegValue::Dword(7), 2000},
      {"REG_SZ digits", RegValue::String(L"7"), 2000},
      {"REG_QWORD of 4 bytes", RegValue{kRegQword, {7, 0, 0, 0}}, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SystemRegistry().SetValue(kLm, kKey, L"ChannelId", c.value), RegStatus::kOk);
    EXPECT_EQ(RegReadQword(kLm, kKey, L"ChannelId", 2000), c.expected);
  }
  ASSERT_EQ(SystemRegistry().SetValue(kLm, kKey, L"MediaSubType", RegValue::Dword(2)), RegStatus::kOk);
  EXPECT_EQ(RegReadDword(kLm, kKey, L"MediaSubType", 9), 2u);
  // ChannelId still holds the last table case, 4 bytes marked REG_QWORD. The size would suit a
  // DWORD, so it is the type that makes this read fall back.
  EXPECT_EQ(RegReadDword(kLm, kKey, L"ChannelId", 9), 9u);
}

TEST(RegWrite, WritesTypedValuesCreatingTheKey) {
  testing::TempRegistry registry;
  // Nothing has made the key yet; the write has to.
  ASSERT_TRUE(RegWriteString(kLm, kKey, L"InstallPath", L"D:\\Velmora"));
  ASSERT_TRUE(RegWriteQword(kLm, kKey, L"ChannelId", 42));
  RegValue v;
  ASSERT_EQ(SystemRegistry().QueryValue(kLm, kKey, L"InstallPath", v), RegStatus::kOk);
  EXPECT_EQ(v.type, kRegSz);
  EXPECT_EQ(v.data, Utf16(L"D:\\Velmora"));  // with its terminating NUL
  EXPECT_EQ(RegReadQword(kLm, kKey, L"ChannelId", 0), 42u);

  // A named value with empty text is written; the default value with empty
  // text is not, and the call still succeeds.
  ASSERT_TRUE(RegWriteString(kLm, L"Velmora\\shell", L"Named", L""));
  EXPECT_EQ(SystemRegistry().QueryValue(kLm, L"Velmora\\shell", L"Named", v), RegStatus::kOk);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0, 0}));
  EXPECT_TRUE(RegWriteString(Hive::ClassesRoot, L"Velmora\\shell", L"", L""));
  // The skipped write leaves no key behind either, and the same path made under LocalMachine does
  // not show up in this hive.
  EXPECT_EQ(SystemRegistry().OpenKey(Hive::ClassesRoot, L"Velmora\\shell"), RegStatus::kNotFound);

  EXPECT_FALSE(RegWriteString(kLm, L"", L"x", L"y"));
}

TEST(RegDeleteTree, RemovesSubkeysAndCountsMissingAsDeleted) {
  testing::TempRegistry registry;
  ASSERT_TRUE(RegWriteString(kLm, L"SOFTWARE\\Halvorn\\Velmora\\Image", L"Version", L"1"));
  ASSERT_TRUE(RegWriteString(kLm, L"SOFTWARE\\Halvorn\\Velmora\\Settings\\VelmoraStore", L"x", L"1"));
  ASSERT_TRUE(RegWriteQword(kLm, kKey, L"ChannelId", 1));
  ASSERT_TRUE(RegWriteString(kLm, L"SOFTWARE\\Halvorn\\Other", L"keep", L"1"));

  // The path differs in case from the one written, and the tree below it is two levels deep.
  EXPECT_TRUE(RegDeleteTree(kLm, L"software\\HALVORN\\velmora"));
  EXPECT_EQ(SystemRegistry().OpenKey(kLm, kKey), RegStatus::kNotFound);
  EXPECT_EQ(RegReadQword(kLm, kKey, L"ChannelId", 0), 0u);
  // A sibling under the same parent must survive.
  EXPECT_EQ(RegReadString(kLm, L"SOFTWARE\\Halvorn\\Other", L"keep", L""), L"1");
  EXPECT_TRUE(RegDeleteTree(kLm, kKey));
  EXPECT_FALSE(RegDeleteTree(kLm, L""));  // never a whole hive
}

TEST(Registry, ThreadsWritingAtOnceLoseNothing) {
  testing::TempRegistry registry;
  // Every thread writes names of its own, so 4 * 50 = 200 values must exist afterwards; an update
  // overwritten by another thread would leave fewer.
  constexpr int kThreads = 4, kWrites = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kWrites; ++i)
        RegWriteQword(kLm, kKey, L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i), i);
    });
  // All writers must have ended before the values are counted.
  for (auto& th : threads) th.join();
  std::vector<std::pair<std::wstring, RegValue>> values;
  ASSERT_EQ(SystemRegistry().EnumValues(kLm, kKey, values), RegStatus::kOk);
  EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kWrites));
  EXPECT_EQ(RegReadQword(kLm, kKey, L"T3_49", 0), 49u);
}

}  // namespace
}  // namespace velmora::platform
