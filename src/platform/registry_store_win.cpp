/*
 * Implements the store directly on the Windows registry API. Each operation trims and checks the
 * path with NormalKeyPath, opens or creates the key through the self-closing Key where it needs a
 * handle, and turns the system's answer into a RegStatus with Status. No handle is kept between
 * calls, so the error text is the only state and the only thing the mutex guards. SystemRegistry
 * hands out one shared instance.
 */
#include "platform/registry_store.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/text.h"

namespace velmora::platform {
namespace {

// These are predefined handles, which are always open and are not closed by the callers.
HKEY RootOf(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine: return HKEY_LOCAL_MACHINE;
    case Hive::CurrentUser: return HKEY_CURRENT_USER;
    case Hive::ClassesRoot: return HKEY_CLASSES_ROOT;
  }
  // Reached only by a value outside the enum.
  return HKEY_LOCAL_MACHINE;
}

// "A\B\C" with leading and trailing "\" dropped; false for an empty name
// inside the path, which Windows would read as something else.
bool NormalKeyPath(std::wstring_view key, std::wstring& out) {
  while (!key.empty() && key.front() == L'\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == L'\\') key.remove_suffix(1);
  // The copy also gives the Win32 calls the NUL-terminated string they need, which a view does not
  // promise. "\A\B\" becomes "A\B"; "A\\B" keeps its double separator and is refused.
  out.assign(key);
  return out.find(L"\\\\") == std::wstring::npos;
}

// An open key handle that closes itself. The keys are opened in the process's
// own view: no KEY_WOW64_* flag, so "SOFTWARE\WOW6432Node\..." leads where the
// path says.
class Key {
 public:
  Key() = default;
  ~Key() {
    // The handle stays null when Open or Create was not called or failed.
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // An empty path is passed as null and opens the hive itself. Use one object for one Open or
  // Create: a second call would overwrite the handle without closing the first.
  LSTATUS Open(Hive hive, const std::wstring& path, REGSAM access) {
    return RegOpenKeyExW(RootOf(hive), path.empty() ? nullptr : path.c_str(), 0, access, &h_);
  }
  // Makes missing levels of the path and opens the key if it exists. Callers refuse an empty path
  // beforehand.
  LSTATUS Create(Hive hive, const std::wstring& path, REGSAM access) {
    return RegCreateKeyExW(RootOf(hive), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &h_, nullptr);
  }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

bool IsMissing(LSTATUS rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

std::string SystemMessage(LSTATUS rc) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in `text`, hence the cast
  // of its address and the LocalFree below. IGNORE_INSERTS is needed because no arguments are
  // given for placeholders in the message.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(rc), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code without a system text is reported by number, such as "error 1234".
  std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(rc);
  if (text) LocalFree(text);
  // System messages end in a line break, which would split the error line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return WideToUtf8(message);
}

class WindowsRegistry final : public RegistryStore {
 public:
  bool ok() const override { return true; }

  // The text is that of the last real failure; successes and kNotFound leave it as it is.
  std::string LastError() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return error_;
  }

  RegStatus CreateKey(Hive hive, std::wstring_view key) override {
    std::wstring path;
    if (!NormalKeyPath(key, path) || path.empty()) return RegStatus::kInvalidArgument;
    Key k;
    return Status(k.Create(hive, path, KEY_READ), "RegCreateKeyEx", hive, path);
  }

  RegStatus OpenKey(Hive hive, std::wstring_view key) override {
    std::wstring path;
    if (!NormalKeyPath(key, path)) return RegStatus::kInvalidArgument;
    Key k;
    return Status(k.Open(hive, path, KEY_READ), "RegOpenKeyEx", hive, path);
  }

  RegStatus DeleteKey(Hive hive, std::wstring_view key) override {
    std::wstring path;
    if (!NormalKeyPath(key, path) || path.empty()) return RegStatus::kInvalidArgument;
    {
      // The inner scope closes the handle before the delete, since Windows removes a key only
      // after its last handle is closed.
      Key k;
      if (const LSTATUS rc = k.Open(hive, path, KEY_QUERY_VALUE); rc != ERROR_SUCCESS)
        return Status(rc, "RegOpenKeyEx", hive, path);
      DWORD subkeys = 0;
      const LSTATUS rc = RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      if (rc != ERROR_SUCCESS) return Status(rc, "RegQueryInfoKey", hive, path);
      // Asked first because the system's own refusal would come back as a general error and end up
      // as kStoreError.
      if (subkeys > 0) return RegStatus::kHasSubkeys;
    }
    return Status(RegDeleteKeyExW(RootOf(hive), path.c_str(), 0, 0), "RegDeleteKeyEx", hive, path);
  }

  // Not one transaction here: the system deletes subkey by subkey, and a
  // failure part-way leaves the rest in place.
  RegStatus DeleteTree(Hive hive, std::wstring_view key) override {
    std::wstring path;
    // An empty path would aim the tree delete at the contents of the whole hive.
    if (!NormalKeyPath(key, path) || path.empty()) return RegStatus::kInvalidArgument;
    return Status(RegDeleteTreeW(RootOf(hive), path.c_str()), "RegDeleteTree", hive, path);
  }

  RegStatus EnumSubkeys(Hive hive, std::wstring_view key, std::vector<std::wstring>& names) override {
    names.clear();
    std::wstring path;
    if (!NormalKeyPath(key, path)) return RegStatus::kInvalidArgument;
    Key k;
    if (const LSTATUS rc = k.Open(hive, path, KEY_ENUMERATE_SUB_KEYS); rc != ERROR_SUCCESS)
      return Status(rc, "RegOpenKeyEx", hive, path);
    wchar_t name[256];  // key names are at most 255 characters
    for (DWORD i = 0;; ++i) {
      // Set again on each pass: the call takes the buffer size including the terminator, 256, and
      // returns the length without it.
      DWORD length = static_cast<DWORD>(std::size(name));
      const LSTATUS rc = RegEnumKeyExW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) return Status(rc, "RegEnumKeyEx", hive, path);
      names.emplace_back(name, length);
    }
    // The system promises no order; sorting by the upper-case name matches what callers of the
    // database store get.
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return ToUpper(a) < ToUpper(b); });
    return RegStatus::kOk;
  }

  RegStatus QueryValue(Hive hive, std::wstring_view key, std::wstring_view name, RegValue& out) override {
    std::wstring path;
    if (!NormalKeyPath(key, path)) return RegStatus::kInvalidArgument;
    Key k;
    if (const LSTATUS rc = k.Open(hive, path, KEY_QUERY_VALUE); rc != ERROR_SUCCESS)
      return Status(rc, "RegOpenKeyEx", hive, path);
    const std::wstring value_name(name);
    // A first guess that spares small values a second call.
    std::vector<uint8_t> data(64);
    for (;;) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      const LSTATUS rc = RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type, data.data(), &size);
      if (rc == ERROR_MORE_DATA) {  // the value may also have grown in between: ask again
        // For a value of 100 bytes the first call reports 100, and max(100, 128) gives 128; the
        // second call fits and the buffer is then cut to 100. Doubling also makes progress when
        // the reported size does not exceed the buffer.
        data.resize(std::max<size_t>(size, data.size() * 2));
        continue;
      }
      if (rc != ERROR_SUCCESS) return Status(rc, "RegQueryValueEx", hive, path);
      data.resize(size);
      out.type = type;
      out.data = std::move(data);
      return RegStatus::kOk;
    }
  }

  RegStatus SetValue(Hive hive, std::wstring_view key, std::wstring_view name, const RegValue& value) override {
    std::wstring path;
    if (!NormalKeyPath(key, path) || path.empty()) return RegStatus::kInvalidArgument;
    Key k;
    // Creates the key when it is missing, as a write does in the database store.
    if (const LSTATUS rc = k.Create(hive, path, KEY_SET_VALUE); rc != ERROR_SUCCESS)
      return Status(rc, "RegCreateKeyEx", hive, path);
    // The system adds a terminator to a text value when the code unit after the
    // given bytes is NUL, reading past them to find out. Non-NUL padding keeps
    // the read inside our buffer and the stored bytes exactly the given ones.
    std::vector<uint8_t> padded(value.data);
    // Three bytes cover a whole code unit even after an odd length: 3 bytes become 6, which holds
    // a unit read at offset 3 or at 4.
    padded.insert(padded.end(), {0xFF, 0xFF, 0xFF});
    const std::wstring value_name(name);
    // The size is that of the original data, so the padding is not stored.
    const LSTATUS rc = RegSetValueExW(k.get(), value_name.c_str(), 0, value.type, padded.data(),
                                      static_cast<DWORD>(value.data.size()));
    return Status(rc, "RegSetValueEx", hive, path);
  }

  RegStatus DeleteValue(Hive hive, std::wstring_view key, std::wstring_view name) override {
    std::wstring path;
    if (!NormalKeyPath(key, path)) return RegStatus::kInvalidArgument;
    Key k;
    if (const LSTATUS rc = k.Open(hive, path, KEY_SET_VALUE); rc != ERROR_SUCCESS)
      return Status(rc, "RegOpenKeyEx", hive, path);
    const std::wstring value_name(name);
    // A missing value comes back as ERROR_FILE_NOT_FOUND and so becomes kNotFound.
    return Status(RegDeleteValueW(k.get(), value_name.c_str()), "RegDeleteValue", hive, path);
  }

  RegStatus EnumValues(Hive hive, std::wstring_view key,
                       std::vector<std::pair<std::wstring, RegValue>>& values) override {
    values.clear();
    std::wstring path;
    if (!NormalKeyPath(key, path)) return RegStatus::kInvalidArgument;
    Key k;
    if (const LSTATUS rc = k.Open(hive, path, KEY_QUERY_VALUE); rc != ERROR_SUCCESS)
      return Status(rc, "RegOpenKeyEx", hive, path);
    DWORD max_name = 0, max_data = 0;
    LSTATUS rc = RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &max_name, &max_data, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return Status(rc, "RegQueryInfoKey", hive, path);
    // The longest name is reported without its terminator, but the enumeration needs room for it.
    std::vector<wchar_t> name(max_name + 1);
    // At least one byte, so that data() is a real pointer even if all values are empty.
    std::vector<uint8_t> data(std::max<DWORD>(max_data, 1));
    for (DWORD i = 0;; ++i) {
      // Both sizes are overwritten by each call and have to be reset to the full buffers.
      DWORD name_length = static_cast<DWORD>(name.size());
      DWORD size = static_cast<DWORD>(data.size());
      DWORD type = 0;
      rc = RegEnumValueW(k.get(), i, name.data(), &name_length, nullptr, &type, data.data(), &size);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc == ERROR_MORE_DATA) {  // written to since the size was asked: start over
        // The nested call clears `values` and measures again, so entries read so far are not
        // listed twice.
        return EnumValues(hive, key, values);
      }
      if (rc != ERROR_SUCCESS) return Status(rc, "RegEnumValue", hive, path);
      // The buffers are reused, so only the lengths returned for this value count; what follows
      // may be left from an earlier one.
      values.emplace_back(std::wstring(name.data(), name_length),
                          RegValue{type, std::vector<uint8_t>(data.begin(), data.begin() + size)});
    }
    return RegStatus::kOk;
  }

 private:
  // Maps a system answer to a status, keeping the text of real failures.
  RegStatus Status(LSTATUS rc, const char* call, Hive hive, const std::wstring& path) const {
    if (rc == ERROR_SUCCESS) return RegStatus::kOk;
    // Absence is an ordinary answer and does not replace the text of an earlier failure.
    if (IsMissing(rc)) return RegStatus::kNotFound;
    std::lock_guard<std::mutex> lock(mu_);
    // Gives the call, hive, path and system text; the separator is left out when the path is the
    // hive itself.
    error_ = std::string(call) + " " + WideToUtf8(HiveName(hive)) + (path.empty() ? "" : "\\") +
             WideToUtf8(path) + ": " + SystemMessage(rc);
    return RegStatus::kStoreError;
  }

  // Mutable because the const methods Status and LastError lock it, and Status also writes the
  // text.
  mutable std::mutex mu_;
  mutable std::string error_;
};

}  // namespace

RegistryStore& SystemRegistry() {
  static WindowsRegistry registry;
  return registry;
}

}  // namespace velmora::platform
