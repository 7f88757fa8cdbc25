#pragma once
// The registry where there is no system registry (Linux): the hives kept in a
// SQLite database (<prefix>/registry.db) with Windows' rules for names, types
// and bytes. Each write is one transaction, so several processes may use the
// store at once and a crash loses nothing that was written.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry_store.h"

namespace velmora::platform {

class RegistryDatabase final : public RegistryStore {
 public:
  // Opens (creating when missing) the database. Never throws; a store that
  // cannot be opened answers every call with kStoreError and LastError() tells why.
  explicit RegistryDatabase(const std::filesystem::path& db_path);
  ~RegistryDatabase() override;
  RegistryDatabase(const RegistryDatabase&) = delete;
  RegistryDatabase& operator=(const RegistryDatabase&) = delete;

  bool ok() const override;
  std::string LastError() const override;
  // Closes the database; every later call answers kStoreError.
  void Close();

  RegStatus CreateKey(Hive hive, std::wstring_view key) override;
  RegStatus OpenKey(Hive hive, std::wstring_view key) override;
  RegStatus DeleteKey(Hive hive, std::wstring_view key) override;
  RegStatus DeleteTree(Hive hive, std::wstring_view key) override;  // in one transaction
  RegStatus EnumSubkeys(Hive hive, std::wstring_view key, std::vector<std::wstring>& names) override;
  RegStatus QueryValue(Hive hive, std::wstring_view key, std::wstring_view name, RegValue& out) override;
  RegStatus SetValue(Hive hive, std::wstring_view key, std::wstring_view name, const RegValue& value) override;
  RegStatus DeleteValue(Hive hive, std::wstring_view key, std::wstring_view name) override;
  RegStatus EnumValues(Hive hive, std::wstring_view key,
                       std::vector<std::pair<std::wstring, RegValue>>& values) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform
