#pragma once
// Registry value types and data as reg.exe writes and reads them on a command
// line: "REG_DWORD", "0x1f", "0A0B0C".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

// "REG_SZ" -> kRegSz (ignoring case); nullopt for a type we do not handle.
std::optional<uint32_t> ParseRegType(std::string_view name);
// kRegSz -> "REG_SZ"; unknown numbers as "REG_TYPE_<n>".
std::string RegTypeName(uint32_t type);

// The data as reg query prints it: text for the string types, 0x-hex for
// numbers, hex digits for binary (and for numbers of the wrong size).
std::string FormatRegData(const velmora::platform::RegValue& value);

// Parses /d text for `type`; false with `error` set for malformed data.
bool ParseRegData(uint32_t type, std::string_view text, velmora::platform::RegValue& out,
                  std::string& error);
