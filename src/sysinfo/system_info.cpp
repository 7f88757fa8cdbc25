// The parts of the system facts that read the processor directly or only
// format what a backend found; the same on every platform.

#include "sysinfo/system_info.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/text.h"

namespace velmora::sysinfo {
namespace {

constexpr wchar_t kDefaultValue[] = L"DEFAULT_VALUE";

// The brand text of CPUID leaves 0x80000002..4: 48 bytes in register order,
// up to the first zero byte.
std::string ReadCpuBrand() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int max_leaf = __get_cpuid_max(0x80000000u, nullptr);
  if (max_leaf < 0x80000004u) return {};
  char bytes[49] = {};
  for (unsigned int i = 0; i < 3; ++i) {
    unsigned int regs[4] = {};
    if (!__get_cpuid(0x80000002u + i, &regs[0], &regs[1], &regs[2], &regs[3])) return {};
    std::memcpy(bytes + 16 * i, regs, sizeof(regs));
  }
  return std::string(bytes, strnlen(bytes, 48));
#else
  return {};
#endif
}

}  // namespace

int VendorFromBrand(const std::string& brand) {
  if (brand.empty()) return 0;
  const std::string lower = platform::ToLowerAscii(brand);
  if (lower.find("intel") != std::string::npos) return 1;
  if (lower.find("amd") != std::string::npos) return 2;
  return 3;
}

ProcessorInfo QueryProcessor() {
  ProcessorInfo info;
  info.brand = ReadCpuBrand();
  info.vendor = VendorFromBrand(info.brand);
  return info;
}

std::wstring FormatOsVersion(uint32_t major, uint32_t minor, uint32_t build) {
  // The high bits of the build number carry flags, not the build.
  return std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." +
         std::to_wstring(build & 0xFFFFu);
}

std::wstring ArchitectureNameFromCode(int code) {
  switch (code) {
    case 0: return L"x86";
    case 5: return L"ARM";
    case 6: return L"IA64";
    case 9: return L"x64";
    case 12: return L"ARM64";
    default: return L"Unknown";
  }
}

std::wstring LocaleTextFromParts(std::wstring_view language, std::wstring_view country) {
  std::wstring text(language.empty() ? std::wstring_view(kDefaultValue) : language);
  text += L"-";
  text += country.empty() ? std::wstring_view(kDefaultValue) : country;
  return text;
}

std::string FormatGuidText(const Guid& g) {
  char text[37];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

}  // namespace velmora::sysinfo
