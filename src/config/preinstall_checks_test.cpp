/*
 * Checks the two functions here that depend on their arguments alone, the client type rule and the
 * popup's install folder, with tables of inputs and expected results. Neither needs a registry, a
 * prefix or processes.
 */
#include "config/preinstall_checks.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ClientTypeTest, Table) {
  // Only the value 2 is compared in the rule; every other vendor behaves alike, as the row with
  // vendor 3 shows.
  constexpr int kIntel = 1, kAmd = 2;
  struct Case {
    uint64_t registry;
    std::optional<OsVersion> version;
    int vendor;
    int expected;
  };
  const Case cases[] = {
      {1, OsVersion{10, 0}, kIntel, 1},   // the registry wins
      {2, OsVersion{10, 0}, kIntel, 2},
      {0, OsVersion{10, 0}, kIntel, 0},   // 0 falls back to the computed value
      {0, OsVersion{10, 0}, kAmd, 1},
      {0, OsVersion{6, 1}, kIntel, 1},    // Windows 7
      {0, OsVersion{6, 1}, kAmd, 1},
      {0, OsVersion{6, 3}, kIntel, 1},    // Windows 8.1
      {0, OsVersion{6, 4}, kIntel, 0},
      {0, OsVersion{6, 4}, kAmd, 1},
      {0, OsVersion{5, 1}, kIntel, 1},
      {0, OsVersion{11, 0}, 3, 0},
      {0, std::nullopt, kIntel, 1},       // version not available
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeClientType(c.registry, c.version, c.vendor), c.expected)
        << c.registry << " " << (c.version ? c.version->major : 0) << "."
        << (c.version ? c.version->minor : 0) << " vendor " << c.vendor;
  }
}

TEST(PopupInstallFolderTest, RootOfOldFolder) {
  // Only the root of the old folder is kept, so the rest of its path has no influence. "Old" has
  // neither a drive nor a server part and falls back to "C:", as the empty text does.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"E:\\Old\\PhoneManager", L"E:\\Program Files\\Halvorn\\Velmora"},
      {L"D:\\Program Files\\Old", L"D:\\Program Files\\Halvorn\\Velmora"},
      {L"", L"C:\\Program Files\\Halvorn\\Velmora"},
      {L"Old", L"C:\\Program Files\\Halvorn\\Velmora"},
      {L"\\\\server\\share\\Old", L"\\\\server\\Program Files\\Halvorn\\Velmora"},
  };
  for (const auto& [old, expected] : cases) EXPECT_EQ(PopupInstallFolder(old), expected) << old;
}

}  // namespace
}  // namespace velmora
