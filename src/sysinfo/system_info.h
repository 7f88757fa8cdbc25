#pragma once
// Stateless facts about the machine. Every query has a fixed fallback and
// never fails loudly.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::sysinfo {

struct ProcessorInfo {
  int vendor = 0;       // 0 none, 1 Intel, 2 AMD, 3 other
  std::string brand;    // CPUID brand text up to its first NUL, leading spaces kept
};

ProcessorInfo QueryProcessor();
// Vendor code for a brand text: "" 0, contains "intel" 1, else "amd" 2, else 3 (case ignored).
int VendorFromBrand(const std::string& brand);

// "10.0.19045" from the prefix's Windows version values; "" when they are missing.
std::wstring GetOsVersionText();
// Pure formatting part: build number keeps its low 16 bits.
std::wstring FormatOsVersion(uint32_t major, uint32_t minor, uint32_t build);

std::wstring GetArchitectureName();          // "x64" on x86-64, ...
std::wstring ArchitectureNameFromCode(int code);  // 0 x86, 5 ARM, 6 IA64, 9 x64, 12 ARM64, else "Unknown"
// Windows architecture code for a host machine name ("x86_64" 9, "aarch64" 12, ...); -1 unknown.
int ArchitectureCodeFromMachine(const std::string& machine);

// "zh-CN" from LC_ALL, LC_CTYPE, LANG (first set); a missing part is "DEFAULT_VALUE".
// "zh" gives "zh-DEFAULT_VALUE"; "C", "POSIX" and an empty name choose no
// language at all and give "DEFAULT_VALUE-DEFAULT_VALUE".
std::wstring GetLocaleText();
std::wstring LocaleTextFromName(const std::string& posix_locale);

// New random version-4 GUID, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper case);
// the nil GUID when no random bytes can be had.
std::string NewGuidText();

// A GUID laid out as Windows keeps it, and its text in the form above.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
};
std::string FormatGuidText(const Guid& guid);

// Installed memory in KiB (0 when unknown) and total physical memory in bytes.
// Installed memory is the sum of the online memory blocks the kernel lists
// under /sys/devices/system/memory (RAM as fitted, unlike MemTotal, which
// leaves out what firmware and kernel keep for themselves).
uint64_t InstalledMemoryKiB();
uint64_t InstalledMemoryKiBFrom(const std::filesystem::path& memory_dir);
uint64_t TotalPhysicalMemoryBytes();

struct ScreenInfo {
  bool available = false;  // false without a display
  int width = 0;
  int height = 0;
  double dpi_ratio = 0.0;  // horizontal over vertical logical DPI
};
ScreenInfo QueryScreen();

}  // namespace velmora::sysinfo
