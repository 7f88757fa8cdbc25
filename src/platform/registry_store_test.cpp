#include "platform/registry_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using testing::TempDir;

constexpr Hive kLm = Hive::LocalMachine;

TEST(RegistryStore, KeyAndValueNamesIgnoreCaseButKeepIt) {
  TempDir dir;
  RegistryStore store(dir / "registry.db");
  ASSERT_TRUE(store.ok()) << store.LastError();

  ASSERT_EQ(store.CreateKey(kLm, L"Software\\Halvorn\\Velmora"), RegStatus::kOk);
  EXPECT_EQ(store.OpenKey(kLm, L"SOFTWARE\\HALVORN\\velmora\\"), RegStatus::kOk);
  EXPECT_EQ(store.OpenKey(Hive::CurrentUser, L"Software\\Halvorn"), RegStatus::kNotFound);
  // A second create with other letter case opens the same key.
  ASSERT_EQ(store.CreateKey(kLm, L"SOFTWARE\\halvorn\\Other"), RegStatus::kOk);

  std::vector<std::wstring> names;
  ASSERT_EQ(store.EnumSubkeys(kLm, L"software", names), RegStatus::kOk);
  EXPECT_EQ(names, std::vector<std::wstring>{L"Halvorn"});
  ASSERT_EQ(store.EnumSubkeys(kLm, L"SOFTWARE\\HALVORN", names), RegStatus::kOk);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Other", L"Velmora"}));

  ASSERT_EQ(store.SetValue(kLm, L"software\\halvorn\\velmora", L"InstallPath", RegValue::String(L"C:\\x")),
            RegStatus::kOk);
  ASSERT_EQ(store.SetValue(kLm, L"SOFTWARE\\Halvorn\\Velmora", L"INSTALLPATH", RegValue::String(L"C:\\y")),
            RegStatus::kOk);
  std::vector<std::pair<std::wstring, RegValue>> values;
  ASSERT_EQ(store.EnumValues(kLm, L"Software\\Halvorn\\Velmora", values), RegStatus::kOk);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].first, L"InstallPath");
  EXPECT_EQ(values[0].second.data, RegValue::String(L"C:\\y").data);
}

TEST(RegistryStore, ValuesKeepTypeAndBytesAcrossReopen) {
  TempDir dir;
  {
    RegistryStore store(dir / "registry.db");
    ASSERT_EQ(store.SetValue(kLm, L"K", L"", RegValue::String(L"默认")), RegStatus::kOk);
    ASSERT_EQ(store.SetValue(kLm, L"K", L"q", RegValue::Qword(0x1122334455667788ull)), RegStatus::kOk);
    ASSERT_EQ(store.SetValue(kLm, L"K", L"empty", RegValue{kRegBinary, {}}), RegStatus::kOk);
  }
  RegistryStore store(dir / "registry.db");
  RegValue v;
  ASSERT_EQ(store.QueryValue(kLm, L"k", L"", v), RegStatus::kOk);
  EXPECT_EQ(v.type, kRegSz);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0xD8, 0x9E, 0xA4, 0x8B, 0, 0}));
  ASSERT_EQ(store.QueryValue(kLm, L"k", L"Q", v), RegStatus::kOk);
  EXPECT_EQ(v.type, kRegQword);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  ASSERT_EQ(store.QueryValue(kLm, L"k", L"empty", v), RegStatus::kOk);
  EXPECT_EQ(v.type, kRegBinary);
  EXPECT_TRUE(v.data.empty());
  EXPECT_EQ(store.QueryValue(kLm, L"k", L"missing", v), RegStatus::kNotFound);
  EXPECT_EQ(store.DeleteValue(kLm, L"k", L"Q"), RegStatus::kOk);
  EXPECT_EQ(store.DeleteValue(kLm, L"k", L"Q"), RegStatus::kNotFound);
}

TEST(RegistryStore, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll) {
  TempDir dir;
  RegistryStore store(dir / "registry.db");
  ASSERT_EQ(store.SetValue(kLm, L"A\\B\\C", L"v", RegValue::Dword(1)), RegStatus::kOk);
  ASSERT_EQ(store.SetValue(kLm, L"A\\B", L"v", RegValue::Dword(2)), RegStatus::kOk);
  ASSERT_EQ(store.SetValue(kLm, L"A2", L"v", RegValue::Dword(3)), RegStatus::kOk);

  EXPECT_EQ(store.DeleteKey(kLm, L"A\\B"), RegStatus::kHasSubkeys);
  EXPECT_EQ(store.OpenKey(kLm, L"A\\B\\C"), RegStatus::kOk);
  EXPECT_EQ(store.DeleteKey(kLm, L"A\\B\\C"), RegStatus::kOk);
  EXPECT_EQ(store.OpenKey(kLm, L"A\\B\\C"), RegStatus::kNotFound);

  ASSERT_EQ(store.SetValue(kLm, L"A\\B\\C\\D", L"v", RegValue::Dword(4)), RegStatus::kOk);
  EXPECT_EQ(store.DeleteTree(kLm, L"a"), RegStatus::kOk);
  EXPECT_EQ(store.OpenKey(kLm, L"A"), RegStatus::kNotFound);
  EXPECT_EQ(store.DeleteTree(kLm, L"A"), RegStatus::kNotFound);
  // Its neighbour and a re-created key of the same name start clean.
  RegValue v;
  EXPECT_EQ(store.QueryValue(kLm, L"A2", L"v", v), RegStatus::kOk);
  ASSERT_EQ(store.CreateKey(kLm, L"A\\B"), RegStatus::kOk);
  EXPECT_EQ(store.QueryValue(kLm, L"A\\B", L"v", v), RegStatus::kNotFound);
}

TEST(RegistryStore, RejectsPathsThatNameNoKey) {
  TempDir dir;
  RegistryStore store(dir / "registry.db");
  RegValue v;
  for (const wchar_t* bad : {L"", L"\\", L"A\\\\B"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(bad)));
    EXPECT_EQ(store.SetValue(kLm, bad, L"v", RegValue::Dword(1)), RegStatus::kInvalidArgument);
    EXPECT_EQ(store.DeleteKey(kLm, bad), RegStatus::kInvalidArgument);
    // Deleting "the tree" of a hive must never empty the hive.
    EXPECT_EQ(store.DeleteTree(kLm, bad), RegStatus::kInvalidArgument);
  }
}

// A child process writes `count` values through its own connection and exits
// with 0 when every write succeeded.
pid_t SpawnWriter(const std::filesystem::path& db, int child, int count) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  RegistryStore store(db);
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::wstring name = L"c" + std::to_wstring(child) + L"_" + std::to_wstring(i);
    if (store.SetValue(kLm, L"Shared\\Key", name, RegValue::Dword(static_cast<uint32_t>(i))) != RegStatus::kOk)
      ++failures;
    if (store.SetValue(kLm, L"Shared\\Child" + std::to_wstring(child) + L"\\" + std::to_wstring(i), L"v",
                       RegValue::Dword(1)) != RegStatus::kOk)
      ++failures;
  }
  _exit(failures == 0 ? 0 : 1);
}

TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNothing) {
  TempDir dir;
  const auto db = dir / "registry.db";
  constexpr int kCount = 150;
  // Both start on a file that does not exist yet, so creation races too.
  const pid_t a = SpawnWriter(db, 1, kCount);
  const pid_t b = SpawnWriter(db, 2, kCount);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore store(db);
  std::vector<std::pair<std::wstring, RegValue>> values;
  ASSERT_EQ(store.EnumValues(kLm, L"Shared\\Key", values), RegStatus::kOk);
  EXPECT_EQ(values.size(), 2u * kCount);
  for (int child : {1, 2}) {
    std::vector<std::wstring> subkeys;
    ASSERT_EQ(store.EnumSubkeys(kLm, L"Shared\\Child" + std::to_wstring(child), subkeys), RegStatus::kOk);
    EXPECT_EQ(subkeys.size(), static_cast<size_t>(kCount));
  }
}

TEST(RegistryStore, CorruptDatabaseAnswersStoreErrorAndStaysUntouched) {
  TempDir dir;
  const auto db = dir / "registry.db";
  std::string garbage;
  for (int i = 0; i < 8192; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) % 251));
  testing::WriteFile(db, garbage);

  RegistryStore store(db);
  EXPECT_FALSE(store.ok());
  EXPECT_NE(store.LastError().find("registry.db"), std::string::npos) << store.LastError();
  RegValue v;
  std::vector<std::wstring> names;
  EXPECT_EQ(store.QueryValue(kLm, L"A", L"v", v), RegStatus::kStoreError);
  EXPECT_EQ(store.SetValue(kLm, L"A", L"v", RegValue::Dword(1)), RegStatus::kStoreError);
  EXPECT_EQ(store.EnumSubkeys(kLm, L"", names), RegStatus::kStoreError);
  EXPECT_EQ(store.DeleteTree(kLm, L"A"), RegStatus::kStoreError);
  EXPECT_EQ(testing::ReadFile(db), garbage);
}

TEST(RegistryStore, ParsesHiveNamesAndAbbreviations) {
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
