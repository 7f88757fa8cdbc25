#pragma once
// The registry: hives HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT kept in a SQLite database (<prefix>/registry.db). Key names
// are case-insensitive and keep the case they were created with; values carry
// their type and the bytes Windows stores. Each write is one transaction, so
// several processes may use the store at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot };

// Value types with their Windows numbers.
enum RegType : uint32_t {
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegQword = 11,
};

struct RegValue {
  uint32_t type = kRegBinary;
  std::vector<uint8_t> data;

  static RegValue String(std::wstring_view text, uint32_t type = kRegSz);  // UTF-16LE + NUL
  static RegValue Dword(uint32_t v);                                      // 4 bytes LE
  static RegValue Qword(uint64_t v);                                      // 8 bytes LE
};

enum class RegStatus {
  kOk,
  kNotFound,       // key or value missing
  kHasSubkeys,     // delete of a key that still has subkeys
  kInvalidArgument,// empty key path for an operation that needs one, bad hive text
  kStoreError,     // the database cannot be opened, is corrupt or unreadable
};

const char* RegStatusText(RegStatus status);

// "HKEY_LOCAL_MACHINE" / "HKLM" and so on (ignoring case) -> hive.
std::optional<Hive> ParseHive(std::wstring_view name);
const wchar_t* HiveName(Hive hive);

class RegistryStore {
 public:
  // Opens (creating when missing) the database. Never throws; a store that
  // cannot be opened answers every call with kStoreError and LastError() tells why.
  explicit RegistryStore(const std::filesystem::path& db_path);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  bool ok() const;
  std::string LastError() const;
  // Closes the database; every later call answers kStoreError.
  void Close();

  // Key paths use "\" between names; leading and trailing "\" are ignored.
  RegStatus CreateKey(Hive hive, std::wstring_view key);
  RegStatus OpenKey(Hive hive, std::wstring_view key);  // kOk when it exists
  RegStatus DeleteKey(Hive hive, std::wstring_view key);  // kHasSubkeys when not a leaf
  // The key with all its subkeys and values, in one transaction.
  RegStatus DeleteTree(Hive hive, std::wstring_view key);
  RegStatus EnumSubkeys(Hive hive, std::wstring_view key, std::vector<std::wstring>& names);

  // Value names are case-insensitive too; "" is the key's default value.
  RegStatus QueryValue(Hive hive, std::wstring_view key, std::wstring_view name, RegValue& out);
  RegStatus SetValue(Hive hive, std::wstring_view key, std::wstring_view name,
                     const RegValue& value);  // creates the key and its parents
  RegStatus DeleteValue(Hive hive, std::wstring_view key, std::wstring_view name);
  RegStatus EnumValues(Hive hive, std::wstring_view key,
                       std::vector<std::pair<std::wstring, RegValue>>& values);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The store of the current prefix (PrefixDir()/registry.db), opened on first
// use; reopened when VELMORA_PREFIX has changed since. Thread-safe.
RegistryStore& SystemRegistry();

}  // namespace velmora::platform
