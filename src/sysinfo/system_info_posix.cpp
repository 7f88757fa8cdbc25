#include "sysinfo/system_info.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <sys/random.h>
#include <sys/utsname.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/registry_store.h"
#include "platform/text.h"

namespace velmora::sysinfo {
namespace {

constexpr wchar_t kDefaultValue[] = L"DEFAULT_VALUE";
constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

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

std::optional<uint32_t> ReadDword(platform::RegistryStore& store, std::wstring_view name) {
  platform::RegValue value;
  if (store.QueryValue(platform::Hive::LocalMachine, kVersionKey, name, value) !=
          platform::RegStatus::kOk ||
      value.type != platform::kRegDword || value.data.size() != 4)
    return std::nullopt;
  return static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
         static_cast<uint32_t>(value.data[2]) << 16 | static_cast<uint32_t>(value.data[3]) << 24;
}

std::optional<uint32_t> ReadDecimalString(platform::RegistryStore& store, std::wstring_view name) {
  platform::RegValue value;
  if (store.QueryValue(platform::Hive::LocalMachine, kVersionKey, name, value) !=
          platform::RegStatus::kOk ||
      (value.type != platform::kRegSz && value.type != platform::kRegExpandSz))
    return std::nullopt;
  const std::wstring text = platform::Utf16LeToWide(value.data.data(), value.data.size());
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - L'0');
  }
  if (n > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(n);
}

bool AllOf(std::string_view s, int (*pred)(int)) {
  for (unsigned char c : s)
    if (!pred(c)) return false;
  return true;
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

std::wstring GetOsVersionText() {
  platform::RegistryStore& store = platform::SystemRegistry();
  const auto major = ReadDword(store, L"CurrentMajorVersionNumber");
  const auto minor = ReadDword(store, L"CurrentMinorVersionNumber");
  const auto build = ReadDecimalString(store, L"CurrentBuildNumber");
  if (!major || !minor || !build) return {};
  return FormatOsVersion(*major, *minor, *build);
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

int ArchitectureCodeFromMachine(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return 9;
  if (machine == "aarch64" || machine == "arm64") return 12;
  if (machine == "ia64") return 6;
  if (machine.size() == 4 && machine[0] == 'i' && machine.ends_with("86")) return 0;
  if (machine.starts_with("arm")) return 5;
  return -1;
}

std::wstring GetArchitectureName() {
  // uname answers for the kernel, so a 32-bit program on a 64-bit system still
  // sees the native machine (unless started under a 32-bit personality).
  struct utsname u {};
  if (uname(&u) != 0) return ArchitectureNameFromCode(-1);
  return ArchitectureNameFromCode(ArchitectureCodeFromMachine(u.machine));
}

std::wstring LocaleTextFromName(const std::string& posix_locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view name = posix_locale;
  name = name.substr(0, name.find_first_of(".@"));
  std::string_view language = name.substr(0, name.find('_'));
  std::string_view country;
  if (const size_t underscore = name.find('_'); underscore != std::string_view::npos)
    country = name.substr(underscore + 1);

  // "C" and "POSIX" name no language: the system gives none.
  const bool language_ok = language.size() >= 2 && language.size() <= 8 && language != "POSIX" &&
                           AllOf(language, [](int c) { return std::isalpha(c); });
  const bool country_ok = !country.empty() && country.size() <= 8 &&
                          AllOf(country, [](int c) { return std::isalnum(c); });

  std::wstring text = language_ok ? platform::Utf8ToWide(platform::ToLowerAscii(language))
                                  : std::wstring(kDefaultValue);
  text += L"-";
  if (country_ok) {
    std::string upper(country);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += platform::Utf8ToWide(upper);
  } else {
    text += kDefaultValue;
  }
  return text;
}

std::wstring GetLocaleText() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return LocaleTextFromName(value);
  }
  return LocaleTextFromName("");
}

std::string FormatGuidText(const Guid& g) {
  char text[37];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::string NewGuidText() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FormatGuidText(Guid{});
    }
    got += static_cast<size_t>(n);
  }
  Guid g;
  std::memcpy(&g.data1, bytes, 4);
  std::memcpy(&g.data2, bytes + 4, 2);
  std::memcpy(&g.data3, bytes + 6, 2);
  std::memcpy(g.data4.data(), bytes + 8, 8);
  g.data3 = static_cast<uint16_t>((g.data3 & 0x0FFFu) | 0x4000u);      // version 4
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3Fu) | 0x80u);     // RFC 4122 variant
  return FormatGuidText(g);
}

}  // namespace velmora::sysinfo
