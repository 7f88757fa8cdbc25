/*
 * Tests the SQLite-backed registry on real files in temporary folders. Values are written, the
 * store is closed and reopened, and their types and bytes are compared. Two forked processes write
 * to one new database at once, and the parent counts what arrived. Files that are not a database
 * must give errors or defaults and stay unchanged; the last test checks this through the Reg
 * functions and SystemRegistry, while the others use RegistryDatabase directly.
 */
#include "platform/registry_database.h"
#include "platform/registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using testing::TempDir;

constexpr Hive kLm = Hive::LocalMachine;
constexpr wchar_t kKey[] = L"SOFTWARE\\Halvorn\\Velmora";

TEST(RegistryDatabase, ValuesKeepTypeAndBytesAcrossReopen) {
  TempDir dir;
  {
    // The inner scope destroys this store before the second one opens, so the reads below depend
    // on what reached the file.
    RegistryDatabase store(dir / "registry.db");
    ASSERT_EQ(store.SetValue(kLm, L"K", L"", RegValue::String(L"默认")), RegStatus::kOk);
    ASSERT_EQ(store.SetValue(kLm, L"K", L"q", RegValue::Qword(0x1122334455667788ull)), RegStatus::kOk);
    ASSERT_EQ(store.SetValue(kLm, L"K", L"empty", RegValue{kRegBinary, {}}), RegStatus::kOk);
  }
  RegistryDatabase store(dir / "registry.db");
  RegValue v;
  // Written under K and read as k, since key names ignore case; the value q is read as Q below for
  // the same reason.
  ASSERT_EQ(store.QueryValue(kLm, L"k", L"", v), RegStatus::kOk);
  EXPECT_EQ(v.type, kRegSz);
  // U+9ED8 and U+8BA4, each with its low byte first, then the two-byte NUL.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0xD8, 0x9E, 0xA4, 0x8B, 0, 0}));
  ASSERT_EQ(store.QueryValue(kLm, L"k", L"Q", v), RegStatus::kOk);
  EXPECT_EQ(v.type, kRegQword);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  // A value without bytes still exists, so it answers kOk where the missing name below answers
  // kNotFound.
  ASSERT_EQ(store.QueryValue(kLm, L"k", L"empty", v), RegStatus::kOk);
  EXPECT_EQ(v.type, kRegBinary);
  EXPECT_TRUE(v.data.empty());
  EXPECT_EQ(store.QueryValue(kLm, L"k", L"missing", v), RegStatus::kNotFound);
  EXPECT_EQ(store.DeleteValue(kLm, L"k", L"Q"), RegStatus::kOk);
  EXPECT_EQ(store.DeleteValue(kLm, L"k", L"Q"), RegStatus::kNotFound);
}

// A child process writes `count` values through its own connection and exits
// with 0 when every write succeeded.
pid_t SpawnWriter(const std::filesystem::path& db, int child, int count) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Opened after the fork, because a SQLite connection must not be carried over into a child
  // process.
  RegistryDatabase store(db);
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::wstring name = L"c" + std::to_wstring(child) + L"_" + std::to_wstring(i);
    if (store.SetValue(kLm, L"Shared\\Key", name, RegValue::Dword(static_cast<uint32_t>(i))) != RegStatus::kOk)
      ++failures;
    if (store.SetValue(kLm, L"Shared\\Child" + std::to_wstring(child) + L"\\" + std::to_wstring(i), L"v",
                       RegValue::Dword(1)) != RegStatus::kOk)
      ++failures;
  }
  // Ends the child without returning into its copy of the test runner or flushing output buffers
  // inherited from the parent. The store's destructor is skipped too, which loses nothing because
  // each write is its own transaction.
  _exit(failures == 0 ? 0 : 1);
}

TEST(RegistryDatabase, TwoProcessesWritingAtOnceLoseNothing) {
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
  RegistryDatabase store(db);
  std::vector<std::pair<std::wstring, RegValue>> values;
  ASSERT_EQ(store.EnumValues(kLm, L"Shared\\Key", values), RegStatus::kOk);
  // The value names carry the child's number, so the writers never overwrite each other: 150 from
  // each make 300, and a smaller count means a lost write.
  EXPECT_EQ(values.size(), 2u * kCount);
  for (int child : {1, 2}) {
    std::vector<std::wstring> subkeys;
    ASSERT_EQ(store.EnumSubkeys(kLm, L"Shared\\Child" + std::to_wstring(child), subkeys), RegStatus::kOk);
    EXPECT_EQ(subkeys.size(), static_cast<size_t>(kCount));
  }
}

TEST(RegistryDatabase, CorruptDatabaseAnswersStoreErrorAndStaysUntouched) {
  TempDir dir;
  const auto db = dir / "registry.db";
  std::string garbage;
  // The bytes run 7, 138, 18 and so on, so the file does not begin with the header text of a
  // SQLite database.
  for (int i = 0; i < 8192; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) % 251));
  testing::WriteFile(db, garbage);

  RegistryDatabase store(db);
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

TEST(RegistryDatabase, CorruptStoreReadsDefaultsAndKeepsTheFile) {
  testing::TempPrefix prefix;
  const std::string garbage(4096, '\x5a');
  // Has to be in place before the first Reg call, because SystemRegistry opens the database on
  // first use.
  testing::WriteFile(prefix / "prefix" / "registry.db", garbage);
  EXPECT_EQ(RegReadString(kLm, kKey, L"Version", L"1.0.0.0"), L"1.0.0.0");
  EXPECT_EQ(RegReadQword(kLm, kKey, L"ChannelId", 2000), 2000u);
  EXPECT_FALSE(RegWriteString(kLm, kKey, L"Version", L"2"));
  EXPECT_FALSE(SystemRegistry().LastError().empty());
  EXPECT_EQ(testing::ReadFile(prefix / "prefix" / "registry.db"), garbage);
}

}  // namespace
}  // namespace velmora::platform
