/*
 * Checks the Linux system facts against inputs the tests set up themselves: the registry of a
 * temporary prefix, environment variables and a made-up memory directory. The name conversions run
 * from tables of input and expected result. The registry test spoils one value at a time and
 * repairs it before the next, so each empty result has a single cause. Tests that change the
 * environment put it back, because the whole process shares it.
 */
#include "sysinfo/system_info_posix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "support/temp_dir.h"
#include "sysinfo/system_info.h"

namespace velmora::sysinfo {
namespace {

using velmora::testing::TempDir;
using velmora::testing::TempPrefix;
using velmora::testing::WriteFile;

TEST(GetOsVersionText, ReadsThePrefixVersionValues) {
  TempPrefix prefix;
  EXPECT_EQ(GetOsVersionText(), L"10.0.19045");  // a new prefix is Windows 10

  constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  auto& store = platform::SystemRegistry();
  ASSERT_EQ(store.SetValue(platform::Hive::LocalMachine, kKey, L"CurrentBuildNumber",
                           platform::RegValue::String(L"22631")),
            platform::RegStatus::kOk);
  EXPECT_EQ(GetOsVersionText(), L"10.0.22631");

  // A build that is not a number, a major of the wrong type, a missing value:
  // the call counts as not available.
  ASSERT_EQ(store.SetValue(platform::Hive::LocalMachine, kKey, L"CurrentBuildNumber",
                           platform::RegValue::String(L"19045a")),
            platform::RegStatus::kOk);
  // The letter at the end refuses the whole build; it is not read as 19045 up to the "a".
  EXPECT_EQ(GetOsVersionText(), L"");
  ASSERT_EQ(store.SetValue(platform::Hive::LocalMachine, kKey, L"CurrentBuildNumber",
                           platform::RegValue::String(L"19045")),
            platform::RegStatus::kOk);
  // The number is still 10, but stored as a 64-bit value, so ReadDword refuses it by type.
  ASSERT_EQ(store.SetValue(platform::Hive::LocalMachine, kKey, L"CurrentMajorVersionNumber",
                           platform::RegValue::Qword(10)),
            platform::RegStatus::kOk);
  EXPECT_EQ(GetOsVersionText(), L"");
  ASSERT_EQ(store.SetValue(platform::Hive::LocalMachine, kKey, L"CurrentMajorVersionNumber",
                           platform::RegValue::Dword(10)),
            platform::RegStatus::kOk);
  // Proves the version is whole again, so the empty text below can come only from the deleted
  // minor number.
  EXPECT_EQ(GetOsVersionText(), L"10.0.19045");
  ASSERT_EQ(store.DeleteValue(platform::Hive::LocalMachine, kKey, L"CurrentMinorVersionNumber"),
            platform::RegStatus::kOk);
  EXPECT_EQ(GetOsVersionText(), L"");
}

// "armv7l" is caught by its prefix and "i686" by its i?86 shape; "riscv64" and the empty name
// match nothing and give -1.
TEST(ArchitectureCodeFromMachine, HostMachineNames) {
  const std::pair<const char*, int> machines[] = {{"x86_64", 9}, {"i686", 0},     {"i386", 0},
                                                  {"aarch64", 12}, {"armv7l", 5}, {"ia64", 6},
                                                  {"riscv64", -1}, {"", -1}};
  for (const auto& [machine, code] : machines)
    EXPECT_EQ(ArchitectureCodeFromMachine(machine), code) << machine;

}

// "C" fails the two-letter minimum for a language, while "POSIX" is long enough and has to be
// refused by name. "_US" has an empty language but keeps its country.
TEST(LocaleTextFromName, LanguageAndCountry) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"zh_CN.UTF-8", L"zh-CN"},
      {"en_US", L"en-US"},
      {"de_DE@euro", L"de-DE"},
      {"sr_RS.UTF-8@latin", L"sr-RS"},
      {"zh", L"zh-DEFAULT_VALUE"},
      {"zh.UTF-8", L"zh-DEFAULT_VALUE"},
      {"es_419", L"es-419"},
      {"C", L"DEFAULT_VALUE-DEFAULT_VALUE"},
      {"C.UTF-8", L"DEFAULT_VALUE-DEFAULT_VALUE"},
      {"POSIX", L"DEFAULT_VALUE-DEFAULT_VALUE"},
      {"", L"DEFAULT_VALUE-DEFAULT_VALUE"},
      {"_US", L"DEFAULT_VALUE-US"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(LocaleTextFromName(name), text) << name;
}

TEST(GetLocaleText, FirstSetVariableWins) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* old = std::getenv(v);
    // An unset variable and an empty one both save as "", so the flag alone tells the restore loop
    // whether to set or unset. The value is copied because later setenv calls may invalidate the
    // pointer from getenv.
    saved.push_back({v, old ? old : "", old != nullptr});
  }
  // Set but empty: the lookup has to go on to LC_CTYPE.
  setenv("LC_ALL", "", 1);
  setenv("LC_CTYPE", "zh_CN.UTF-8", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(GetLocaleText(), L"zh-CN");
  unsetenv("LC_CTYPE");
  EXPECT_EQ(GetLocaleText(), L"en-US");
  for (const Saved& s : saved) {
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}

TEST(InstalledMemory, SumsOnlineBlocksOfTheHexBlockSize) {
  TempDir dir;
  const auto mem = dir.path() / "memory";
  WriteFile(mem / "block_size_bytes", "8000000\n");  // 128 MiB
  WriteFile(mem / "memory0" / "state", "online\n");
  WriteFile(mem / "memory1" / "state", "offline\n");
  WriteFile(mem / "memory7" / "state", "online\n");
  WriteFile(mem / "memoryx" / "state", "online\n");  // not a block
  WriteFile(mem / "auto_online_blocks", "online\n");
  // Blocks 0 and 7 count; the gap between their numbers does not matter. Hex 8000000 is 134217728
  // bytes or 131072 KiB, so two blocks make 262144 KiB.
  EXPECT_EQ(InstalledMemoryKiBFrom(mem), 2u * 128 * 1024);

  // Without a readable block size the answer is 0, although two blocks are still online.
  WriteFile(mem / "block_size_bytes", "zz\n");
  EXPECT_EQ(InstalledMemoryKiBFrom(mem), 0u);
  EXPECT_EQ(InstalledMemoryKiBFrom(dir.path() / "missing"), 0u);
}

TEST(QueryScreen, NoDisplayMeansNotAvailable) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Copied before unsetenv, after which the old pointers serve only to tell whether each variable
  // was set.
  const std::string saved_x11 = x11 ? x11 : "";
  const std::string saved_wayland = wayland ? wayland : "";
  unsetenv("DISPLAY");
  // Both have to go, since either one alone lets QueryScreen carry on to GDK.
  unsetenv("WAYLAND_DISPLAY");
  const ScreenInfo info = QueryScreen();
  if (x11) setenv("DISPLAY", saved_x11.c_str(), 1);
  if (wayland) setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
  EXPECT_FALSE(info.available);
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.height, 0);
  EXPECT_EQ(info.dpi_ratio, 0.0);
}

}  // namespace
}  // namespace velmora::sysinfo
