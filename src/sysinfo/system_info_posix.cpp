// System facts on Linux: the Windows version from the prefix's registry, the
// rest from the host.

#include "sysinfo/system_info.h"
#include "sysinfo/system_info_posix.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <sys/random.h>
#include <sys/utsname.h>

#include "platform/registry_store.h"
#include "platform/text.h"

namespace velmora::sysinfo {
namespace {

constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A value counts only as a REG_DWORD of exactly four bytes; a missing value, another type or
// another size gives nullopt.
std::optional<uint32_t> ReadDword(platform::RegistryStore& store, std::wstring_view name) {
  platform::RegValue value;
  if (store.QueryValue(platform::Hive::LocalMachine, kVersionKey, name, value) !=
          platform::RegStatus::kOk ||
      value.type != platform::kRegDword || value.data.size() != 4)
    return std::nullopt;
  // Little-endian: 0A 00 00 00 gives 10. Each byte is widened before its shift, so a top byte of
  // 0x80 or more does not run into the sign bit of an int.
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
  // Ten digits are enough for 4294967295 and keep n far from 64-bit overflow; the check after the
  // loop then refuses 4294967296 and above.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - L'0');
  }
  if (n > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// True for empty text, so callers check the length themselves. The unsigned char matters: the
// <cctype> predicates are undefined for negative values.
bool AllOf(std::string_view s, int (*pred)(int)) {
  for (unsigned char c : s)
    if (!pred(c)) return false;
  return true;
}

}  // namespace

std::wstring GetOsVersionText() {
  platform::RegistryStore& store = platform::SystemRegistry();
  const auto major = ReadDword(store, L"CurrentMajorVersionNumber");
  const auto minor = ReadDword(store, L"CurrentMinorVersionNumber");
  const auto build = ReadDecimalString(store, L"CurrentBuildNumber");
  // One unreadable part empties the whole text; a version with a gap is not returned.
  if (!major || !minor || !build) return {};
  return FormatOsVersion(*major, *minor, *build);
}

int ArchitectureCodeFromMachine(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return 9;
  if (machine == "aarch64" || machine == "arm64") return 12;
  if (machine == "ia64") return 6;
  if (machine.size() == 4 && machine[0] == 'i' && machine.ends_with("86")) return 0;
  // Must stay below the arm64 test, since "arm64" also starts with "arm" and would come out as 5
  // instead of 12.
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
  // Cuts at whichever mark comes first: "sr_RS.UTF-8@latin" leaves "sr_RS". With neither mark,
  // find_first_of gives npos and the whole name stays.
  name = name.substr(0, name.find_first_of(".@"));
  std::string_view language = name.substr(0, name.find('_'));
  std::string_view country;
  if (const size_t underscore = name.find('_'); underscore != std::string_view::npos)
    country = name.substr(underscore + 1);

  // "C" and "POSIX" name no language: the system gives none.
  const bool language_ok = language.size() >= 2 && language.size() <= 8 && language != "POSIX" &&
                           AllOf(language, [](int c) { return std::isalpha(c); });
  // Digits are allowed here but not in the language, because a territory may be a number, as in
  // "es_419".
  const bool country_ok = !country.empty() && country.size() <= 8 &&
                          AllOf(country, [](int c) { return std::isalnum(c); });

  // A refused part is passed on as empty text, which LocaleTextFromParts turns into DEFAULT_VALUE.
  // The two parts are judged separately, so "_US" still gives "DEFAULT_VALUE-US".
  std::string upper(country_ok ? country : std::string_view());
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return LocaleTextFromParts(
      language_ok ? platform::Utf8ToWide(platform::ToLowerAscii(language)) : std::wstring(),
      platform::Utf8ToWide(upper));
}

std::wstring GetLocaleText() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    // A variable that is set but empty is passed over like an unset one.
    if (value && *value) return LocaleTextFromName(value);
  }
  return LocaleTextFromName("");
}

std::string NewGuidText() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof(bytes)) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop adds
    // up what arrived and retries on EINTR; another error gives the nil GUID.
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
  // Only the top four bits change: 0xABCD becomes 0x4BCD. The next line likewise fixes the top two
  // bits of its byte, so 0xFF becomes 0xBF.
  g.data3 = static_cast<uint16_t>((g.data3 & 0x0FFFu) | 0x4000u);      // version 4
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3Fu) | 0x80u);     // RFC 4122 variant
  return FormatGuidText(g);
}

}  // namespace velmora::sysinfo
