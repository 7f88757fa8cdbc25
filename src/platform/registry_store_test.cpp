/*
 * Checks the contract of RegistryStore through the public interface alone: letter case, exact
 * bytes, deletion, refused paths and hive names. The tests that touch the registry first create a
 * TempRegistry and then fetch the store with SystemRegistry, so each builds the keys it needs
 * itself. Expectations therefore have to stay within what both backends do, including the order of
 * listed names and the status for each kind of failure.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include "support/temp_registry.h"

// These cases hold for every registry backend: they run on the database store
// on Linux and on the system registry on Windows, where the hives lead to a
// throwaway key while a test runs.

namespace velmora::platform {
namespace {

using testing::TempRegistry;

constexpr Hive kLm = Hive::LocalMachine;

TEST(RegistryStore, KeyAndValueNamesIgnoreCaseButKeepIt) {
  TempRegistry registry;
  RegistryStore& store = SystemRegistry();
  ASSERT_TRUE(store.ok()) << store.LastError();

  ASSERT_EQ(store.CreateKey(kLm, L"Test\\Halvorn\\Velmora"), RegStatus::kOk);
  // Other letter case and a trailing separator still lead to the key just created.
  EXPECT_EQ(store.OpenKey(kLm, L"TEST\\HALVORN\\velmora\\"), RegStatus::kOk);
  // The same path in another hive must stay unknown; hives do not share keys.
  EXPECT_EQ(store.OpenKey(Hive::CurrentUser, L"Test\\Halvorn"), RegStatus::kNotFound);
  // A second create with other letter case opens the same key.
  ASSERT_EQ(store.CreateKey(kLm, L"TEST\\halvorn\\Other"), RegStatus::kOk);

  std::vector<std::wstring> names;
  ASSERT_EQ(store.EnumSubkeys(kLm, L"test", names), RegStatus::kOk);
  // One name in its first spelling shows that the second create neither added a sibling nor
  // renamed the key.
  EXPECT_EQ(names, std::vector<std::wstring>{L"Halvorn"});
  ASSERT_EQ(store.EnumSubkeys(kLm, L"TEST\\HALVORN", names), RegStatus::kOk);
  // Velmora was created first, so this order shows that subkeys are sorted by name and not by age.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Other", L"Velmora"}));

  ASSERT_EQ(store.SetValue(kLm, L"test\\halvorn\\velmora", L"InstallPath", RegValue::String(L"C:\\x")),
            RegStatus::kOk);
  ASSERT_EQ(store.SetValue(kLm, L"TEST\\Halvorn\\Velmora", L"INSTALLPATH", RegValue::String(L"C:\\y")),
            RegStatus::kOk);
  std::vector<std::pair<std::wstring, RegValue>> values;
  ASSERT_EQ(store.EnumValues(kLm, L"Test\\Halvorn\\Velmora", values), RegStatus::kOk);
  // The second write differs only in letter case, so it must replace the data of the one value
  // while the first spelling of its name stays.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].first, L"InstallPath");
  EXPECT_EQ(values[0].second.data, RegValue::String(L"C:\\y").data);
}

TEST(RegistryStore, ValuesKeepTypeAndBytes) {
  TempRegistry registry;
  RegistryStore& store = SystemRegistry();
  // Three bytes are not a whole number of UTF-16 units and have no terminator, so a backend that
  // repairs text values would be caught.
  const std::vector<uint8_t> odd_text{0x41, 0, 0x42};  // stored as given, not fixed up
  struct Case {
    const wchar_t* name;
    RegValue value;
  };
  // Covers the unnamed value, both integer widths, text that must not be expanded, zero-length
  // data, malformed text and a non-ASCII name.
  const Case cases[] = {
      {L"", RegValue::String(L"默认")},
      {L"q", RegValue::Qword(0x1122334455667788ull)},
      {L"d", RegValue::Dword(0xDEADBEEF)},
      {L"expand", RegValue::String(L"%TEMP%\\x", kRegExpandSz)},
      {L"empty", RegValue{kRegBinary, {}}},
      {L"odd", RegValue{kRegSz, odd_text}},
      {L"名字", RegValue{kRegBinary, {0, 1, 2, 0xFF}}},
  };
  // Written under "K" and read back below under "k", so the lookup of the key is folded as well.
  for (const Case& c : cases)
    ASSERT_EQ(store.SetValue(kLm, L"K", c.name, c.value), RegStatus::kOk) << ::testing::PrintToString(c.name);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
    RegValue v;
    ASSERT_EQ(store.QueryValue(kLm, L"k", c.name, v), RegStatus::kOk);
    EXPECT_EQ(v.type, c.value.type);
    EXPECT_EQ(v.data, c.value.data);
  }
  RegValue v;
  ASSERT_EQ(store.QueryValue(kLm, L"k", L"", v), RegStatus::kOk);
  // Compares with literal bytes, because a round trip alone would not notice a wrong encoding: the
  // first character is U+9ED8 and must be stored low byte first as D8 9E, with a two-byte
  // terminator at the end.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0xD8, 0x9E, 0xA4, 0x8B, 0, 0}));

  std::vector<std::pair<std::wstring, RegValue>> values;
  ASSERT_EQ(store.EnumValues(kLm, L"K", values), RegStatus::kOk);
  // Must stop the test on a mismatch, as the loop below indexes `cases` by the size of `values`.
  // It also expects the values in the order they were written.
  ASSERT_EQ(values.size(), std::size(cases));
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].first, cases[i].name);
    EXPECT_EQ(values[i].second.data, cases[i].value.data);
  }

  EXPECT_EQ(store.QueryValue(kLm, L"k", L"missing", v), RegStatus::kNotFound);
  // A missing key and a missing value give the same status.
  EXPECT_EQ(store.QueryValue(kLm, L"missing", L"q", v), RegStatus::kNotFound);
  // The value was written as "q". The second delete shows that removing nothing is reported and
  // not taken as success.
  EXPECT_EQ(store.DeleteValue(kLm, L"k", L"Q"), RegStatus::kOk);
  EXPECT_EQ(store.DeleteValue(kLm, L"k", L"Q"), RegStatus::kNotFound);
  EXPECT_EQ(store.QueryValue(kLm, L"k", L"q", v), RegStatus::kNotFound);
}

TEST(RegistryStore, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll) {
  TempRegistry registry;
  RegistryStore& store = SystemRegistry();
  // No CreateKey comes before this: SetValue has to make A, A\B and A\B\C itself. A2 begins with
  // the same letter as A, to catch a tree delete that matches by prefix.
  ASSERT_EQ(store.SetValue(kLm, L"A\\B\\C", L"v", RegValue::Dword(1)), RegStatus::kOk);
  ASSERT_EQ(store.SetValue(kLm, L"A\\B", L"v", RegValue::Dword(2)), RegStatus::kOk);
  ASSERT_EQ(store.SetValue(kLm, L"A2", L"v", RegValue::Dword(3)), RegStatus::kOk);

  EXPECT_EQ(store.DeleteKey(kLm, L"A\\B"), RegStatus::kHasSubkeys);
  EXPECT_EQ(store.OpenKey(kLm, L"A\\B\\C"), RegStatus::kOk);
  // C still holds a value here; only subkeys stand in the way of DeleteKey, values go with the
  // key.
  EXPECT_EQ(store.DeleteKey(kLm, L"A\\B\\C"), RegStatus::kOk);
  EXPECT_EQ(store.OpenKey(kLm, L"A\\B\\C"), RegStatus::kNotFound);
  EXPECT_EQ(store.DeleteKey(kLm, L"A\\B\\C"), RegStatus::kNotFound);

  // Builds the branch up again and one level deeper, so DeleteTree has to reach beyond direct
  // children.
  ASSERT_EQ(store.SetValue(kLm, L"A\\B\\C\\D", L"v", RegValue::Dword(4)), RegStatus::kOk);
  EXPECT_EQ(store.DeleteTree(kLm, L"a"), RegStatus::kOk);
  EXPECT_EQ(store.OpenKey(kLm, L"A"), RegStatus::kNotFound);
  EXPECT_EQ(store.DeleteTree(kLm, L"A"), RegStatus::kNotFound);
  // Its neighbour and a re-created key of the same name start clean.
  RegValue v;
  EXPECT_EQ(store.QueryValue(kLm, L"A2", L"v", v), RegStatus::kOk);
  ASSERT_EQ(store.CreateKey(kLm, L"A\\B"), RegStatus::kOk);
  // A\B held "v" before the tree was deleted, so finding it now would mean that old values leaked
  // into the new key.
  EXPECT_EQ(store.QueryValue(kLm, L"A\\B", L"v", v), RegStatus::kNotFound);
}

TEST(RegistryStore, RejectsPathsThatNameNoKey) {
  TempRegistry registry;
  RegistryStore& store = SystemRegistry();
  // Something that would be lost if one of the calls below acted on the whole hive; it is looked
  // up again at the end.
  ASSERT_EQ(store.SetValue(kLm, L"Keep", L"v", RegValue::Dword(1)), RegStatus::kOk);
  // An empty path, one that is empty once its separator is trimmed, and one with an empty name in
  // the middle.
  for (const wchar_t* bad : {L"", L"\\", L"A\\\\B"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(bad)));
    EXPECT_EQ(store.SetValue(kLm, bad, L"v", RegValue::Dword(1)), RegStatus::kInvalidArgument);
    EXPECT_EQ(store.DeleteKey(kLm, bad), RegStatus::kInvalidArgument);
    // Deleting "the tree" of a hive must never empty the hive.
    EXPECT_EQ(store.DeleteTree(kLm, bad), RegStatus::kInvalidArgument);
  }
  EXPECT_EQ(store.OpenKey(kLm, L"Keep"), RegStatus::kOk);
}

TEST(RegistryStore, ParsesHiveNamesAndAbbreviations) {
  // ParseHive is called without a store, so no TempRegistry is needed. Long and short names match
  // in either case, and an unsupported or empty name gives nullopt instead of a default hive.
  const std::pair<const wchar_t*, std::optional<Hive>> cases[] = {
      {L"HKEY_LOCAL_MACHINE", Hive::LocalMachine}, {L"hklm", Hive::LocalMachine},
      {L"HKEY_CURRENT_USER", Hive::CurrentUser},   {L"HKCU", Hive::CurrentUser},
      {L"hkey_classes_root", Hive::ClassesRoot},   {L"HKCR", Hive::ClassesRoot},
      {L"HKU", std::nullopt},                      {L"", std::nullopt},
  };
  for (const auto& [text, hive] : cases) EXPECT_EQ(ParseHive(text), hive) << ::testing::PrintToString(std::wstring(text));
}

}  // namespace
}  // namespace velmora::platform
