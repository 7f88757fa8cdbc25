/*
 * Builds registry values as type plus raw bytes, and turns statuses and hives into text. Numbers
 * and text are both stored low byte first, text as UTF-16 with a closing NUL. ParseHive and
 * HiveName are counterparts, though only the long names come back out.
 */
#include "platform/registry_store.h"

#include <utility>

#include "platform/text.h"

namespace velmora::platform {

RegValue RegValue::String(std::wstring_view text, uint32_t type) {
  return RegValue{type, WideToUtf16LeZ(text)};
}

RegValue RegValue::Dword(uint32_t v) {
  RegValue r{kRegDword, {}};
  // Shifting fixes the order whatever the host's own: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) r.data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return r;
}

RegValue RegValue::Qword(uint64_t v) {
  RegValue r{kRegQword, {}};
  for (int i = 0; i < 8; ++i) r.data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return r;
}

const char* RegStatusText(RegStatus status) {
  switch (status) {
    case RegStatus::kOk: return "ok";
    case RegStatus::kNotFound: return "key or value not found";
    case RegStatus::kHasSubkeys: return "key has subkeys";
    case RegStatus::kInvalidArgument: return "invalid argument";
    case RegStatus::kStoreError: return "registry store error";
  }
  return "unknown status";
}

std::optional<Hive> ParseHive(std::wstring_view name) {
  static const std::pair<const wchar_t*, Hive> kNames[] = {
      {L"HKEY_LOCAL_MACHINE", Hive::LocalMachine}, {L"HKLM", Hive::LocalMachine},
      {L"HKEY_CURRENT_USER", Hive::CurrentUser},   {L"HKCU", Hive::CurrentUser},
      {L"HKEY_CLASSES_ROOT", Hive::ClassesRoot},   {L"HKCR", Hive::ClassesRoot},
  };
  // Long and short names lead to the same hive, so "hklm" gives LocalMachine, which HiveName
  // writes as HKEY_LOCAL_MACHINE.
  for (const auto& [text, hive] : kNames)
    if (EqualsIgnoreCase(name, text)) return hive;
  return std::nullopt;
}

const wchar_t* HiveName(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine: return L"HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser: return L"HKEY_CURRENT_USER";
    case Hive::ClassesRoot: return L"HKEY_CLASSES_ROOT";
  }
  return L"";
}

}  // namespace velmora::platform
