#pragma once
// The installer's registry operations on the system registry: read with a
// default, write creating the key, delete a key tree. A read that fails in any
// way yields the default.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

namespace velmora::platform {

// REG_SZ or REG_EXPAND_SZ (not expanded), at most 520 bytes, an even byte count
// and NUL-terminated; anything else gives `def`.
std::wstring RegReadString(Hive root, std::wstring_view key, std::wstring_view name,
                           std::wstring_view def);
// REG_QWORD only; anything else (REG_DWORD included) gives `def`.
uint64_t RegReadQword(Hive root, std::wstring_view key, std::wstring_view name, uint64_t def);
// REG_DWORD only (for callers that read 32-bit values, such as adapter settings).
uint32_t RegReadDword(Hive root, std::wstring_view key, std::wstring_view name, uint32_t def);

// Writes REG_SZ with its terminating NUL, creating the key. An empty name with
// an empty text writes nothing and reports success.
bool RegWriteString(Hive root, std::wstring_view key, std::wstring_view name,
                    std::wstring_view text);
bool RegWriteQword(Hive root, std::wstring_view key, std::wstring_view name, uint64_t value);
// Creates (or opens) the key without writing a value.
bool RegCreateKey(Hive root, std::wstring_view key);
// Deletes the key and all its subkeys; a missing key counts as deleted.
bool RegDeleteTree(Hive root, std::wstring_view key);
bool RegDeleteValue(Hive root, std::wstring_view key, std::wstring_view name);

}  // namespace velmora::platform
