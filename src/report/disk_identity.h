#pragma once
// Reading a disk's serial number, model and firmware revision out of what the
// Windows disk queries answer: the ATA identify block (SMART and SCSI
// miniport queries) and the storage device descriptor's texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/hardware_facts.h"

namespace velmora::report {

// Identify words first..last (each word gives its high byte, then its low
// byte), trailing spaces removed.
std::string IdentifyWordsText(std::span<const uint8_t> identify, size_t first, size_t last);

// Serial = words 10..19, model = words 27..46, firmware = words 23..26.
// nullopt when the block is shorter than 47 words.
std::optional<DiskIdentity> IdentityFromIdentify(std::span<const uint8_t> identify);

// A descriptor text: hexadecimal digits and spaces (a space counts as 0) whose
// pairs are printable bytes or zero are decoded; other text is taken as it is
// when every character is printable, and gives "" otherwise.
std::string DecodePropertyText(std::string_view text);

// The serial number from the descriptor: decoded, each pair of characters
// swapped, surrounding white space removed ("31323334" -> "2143",
// "ABCD" -> "BADC").
std::string SerialFromProperty(std::string_view text);

// Surrounding white space removed.
std::string TrimSpaces(std::string_view text);

}  // namespace velmora::report
