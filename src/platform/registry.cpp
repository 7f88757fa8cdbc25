/*
 * Puts typed reads and writes on top of the store that SystemRegistry returns. A read fetches the
 * raw value, checks its type and byte count and only then decodes it; when a check fails the
 * caller gets the default back. Writes and deletes reduce the store's status to a bool, so the
 * cause of a store error has to be asked of the store itself.
 */
#include "platform/registry.h"

#include "platform/text.h"

namespace velmora::platform {
namespace {

// The largest text value the installer reads back, in bytes with its NUL.
constexpr size_t kMaxTextBytes = 520;

// Goes from the last byte down to the first, so the bytes 34 12 build 0x12 and then 0x1234.
// Callers check the size first: with more than 8 bytes the highest ones would be shifted out.
uint64_t LittleEndian(const std::vector<uint8_t>& data) {
  uint64_t v = 0;
  for (size_t i = data.size(); i-- > 0;) v = (v << 8) | data[i];
  return v;
}

}  // namespace

std::wstring RegReadString(Hive root, std::wstring_view key, std::wstring_view name,
                           std::wstring_view def) {
  RegValue value;
  if (SystemRegistry().QueryValue(root, key, name, value) != RegStatus::kOk) return std::wstring(def);
  if (value.type != kRegSz && value.type != kRegExpandSz) return std::wstring(def);
  const auto& d = value.data;
  // The lower limit also keeps the terminator check below from indexing before the start of the
  // data.
  if (d.size() < 2 || d.size() > kMaxTextBytes || d.size() % 2 != 0) return std::wstring(def);
  if (d[d.size() - 2] != 0 || d[d.size() - 1] != 0) return std::wstring(def);  // not terminated
  return Utf16LeToWide(d.data(), d.size());
}

uint64_t RegReadQword(Hive root, std::wstring_view key, std::wstring_view name, uint64_t def) {
  RegValue value;
  if (SystemRegistry().QueryValue(root, key, name, value) != RegStatus::kOk) return def;
  if (value.type != kRegQword || value.data.size() != 8) return def;
  return LittleEndian(value.data);
}

uint32_t RegReadDword(Hive root, std::wstring_view key, std::wstring_view name, uint32_t def) {
  RegValue value;
  if (SystemRegistry().QueryValue(root, key, name, value) != RegStatus::kOk) return def;
  if (value.type != kRegDword || value.data.size() != 4) return def;
  return static_cast<uint32_t>(LittleEndian(value.data));
}

bool RegWriteString(Hive root, std::wstring_view key, std::wstring_view name, std::wstring_view text) {
  // Returns before the store is touched, so a default value that is already there stays as it was.
  if (name.empty() && text.empty()) return true;
  return SystemRegistry().SetValue(root, key, name, RegValue::String(text)) == RegStatus::kOk;
}

bool RegWriteQword(Hive root, std::wstring_view key, std::wstring_view name, uint64_t value) {
  return SystemRegistry().SetValue(root, key, name, RegValue::Qword(value)) == RegStatus::kOk;
}

bool RegCreateKey(Hive root, std::wstring_view key) {
  return SystemRegistry().CreateKey(root, key) == RegStatus::kOk;
}

bool RegDeleteTree(Hive root, std::wstring_view key) {
  const RegStatus st = SystemRegistry().DeleteTree(root, key);
  return st == RegStatus::kOk || st == RegStatus::kNotFound;
}

// Unlike RegDeleteTree, this gives false when there was nothing to delete.
bool RegDeleteValue(Hive root, std::wstring_view key, std::wstring_view name) {
  return SystemRegistry().DeleteValue(root, key, name) == RegStatus::kOk;
}

}  // namespace velmora::platform
