#pragma once
// Stateless facts about the machine. Every query has a fixed fallback and
// never fails loudly.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::sysinfo {

struct ProcessorInfo {
  int vendor = 0;       // 0 none, 1 Intel, 2 AMD, 3 other
  std::string brand;    // CPUID brand text up to its first NUL, leading spaces kept
};

ProcessorInfo QueryProcessor();
// Vendor code for a brand text: "" 0, contains "intel" 1, else "amd" 2, else 3 (case ignored).
int VendorFromBrand(const std::string& brand);

// "10.0.19045": major, minor and build as the system reports them; "" when it
// does not say.
std::wstring GetOsVersionText();
// Pure formatting part: build number keeps its low 16 bits.
std::wstring FormatOsVersion(uint32_t major, uint32_t minor, uint32_t build);

// The native machine, even from a 32-bit view of a 64-bit system.
std::wstring GetArchitectureName();          // "x64" on x86-64, ...
std::wstring ArchitectureNameFromCode(int code);  // 0 x86, 5 ARM, 6 IA64, 9 x64, 12 ARM64, else "Unknown"

// "zh-CN": the user's language and country; a part the system does not give
// is "DEFAULT_VALUE".
std::wstring GetLocaleText();
// Joins language and country with "-", an empty part becoming "DEFAULT_VALUE".
std::wstring LocaleTextFromParts(std::wstring_view language, std::wstring_view country);

// New random GUID, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper case);
// the nil GUID when none can be made.
std::string NewGuidText();

// A GUID laid out as Windows keeps it, and its text in the form above.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
};
std::string FormatGuidText(const Guid& guid);

// Installed memory in KiB, RAM as fitted (0 when the system does not say),
// and the total physical memory the system manages, in bytes (0 when unknown).
uint64_t InstalledMemoryKiB();
uint64_t TotalPhysicalMemoryBytes();

struct ScreenInfo {
  bool available = false;  // false without a display
  int width = 0;
  int height = 0;
  double dpi_ratio = 0.0;  // horizontal over vertical logical DPI
};
ScreenInfo QueryScreen();

}  // namespace velmora::sysinfo
