#pragma once
// The registry: hives HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT; values carry their type and the bytes Windows stores.

#include <cstdint>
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
  kStoreError,     // the store failed: a database that cannot be opened or read, a refused system call
};

const char* RegStatusText(RegStatus status);

// "HKEY_LOCAL_MACHINE" / "HKLM" and so on (ignoring case) -> hive.
std::optional<Hive> ParseHive(std::wstring_view name);
const wchar_t* HiveName(Hive hive);

// The registry the installer reads and writes. On Windows it is the system
// registry, opened in the process's own (64-bit) view: a key path that names
// WOW6432Node reaches the 32-bit view because that is where the path leads,
// not through a flag. On Linux a database in the prefix stands in for it
// (platform/registry_database.h). Key paths use "\" between names; leading
// and trailing "\" are ignored and an empty name inside a path is refused.
// Key and value names are case-insensitive and keep the case they were made
// with; "" is a key's default value.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // false when the store cannot be used at all; LastError() tells why.
  virtual bool ok() const = 0;
  // Text of the last failure answered with kStoreError.
  virtual std::string LastError() const = 0;

  virtual RegStatus CreateKey(Hive hive, std::wstring_view key) = 0;
  virtual RegStatus OpenKey(Hive hive, std::wstring_view key) = 0;    // kOk when it exists
  virtual RegStatus DeleteKey(Hive hive, std::wstring_view key) = 0;  // kHasSubkeys when not a leaf
  // The key with all its subkeys and values.
  virtual RegStatus DeleteTree(Hive hive, std::wstring_view key) = 0;
  // Names sorted ignoring case.
  virtual RegStatus EnumSubkeys(Hive hive, std::wstring_view key, std::vector<std::wstring>& names) = 0;

  virtual RegStatus QueryValue(Hive hive, std::wstring_view key, std::wstring_view name, RegValue& out) = 0;
  // Creates the key and its parents.
  virtual RegStatus SetValue(Hive hive, std::wstring_view key, std::wstring_view name,
                             const RegValue& value) = 0;
  virtual RegStatus DeleteValue(Hive hive, std::wstring_view key, std::wstring_view name) = 0;
  // In the order they were first written.
  virtual RegStatus EnumValues(Hive hive, std::wstring_view key,
                               std::vector<std::pair<std::wstring, RegValue>>& values) = 0;
};

// The registry of this machine: on Windows the system registry; on Linux the
// database of the current prefix (PrefixDir()/registry.db), opened on first
// use and reopened when VELMORA_PREFIX has changed since. Thread-safe.
RegistryStore& SystemRegistry();

}  // namespace velmora::platform
