#include "sysinfo/process_image.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace velmora::sysinfo {
namespace {

TEST(GetProcessImagePath, OwnProcessIsThisTestProgram) {
  velmora::testing::TempPrefix prefix;  // paths are mapped through a prefix of our own
  const std::wstring path = GetProcessImagePath(CurrentProcessId());
  const size_t slash = path.rfind(L'\\');
  ASSERT_NE(slash, std::wstring::npos) << platform::WideToUtf8(path);
  const std::wstring file = path.substr(slash + 1);
  EXPECT_TRUE(platform::EqualsIgnoreCase(file, L"sysinfo_tests") ||
              platform::EqualsIgnoreCase(file, L"sysinfo_tests.exe"))
      << platform::WideToUtf8(path);
}

TEST(GetProcessImagePath, NoSuchProcessGivesEmptyPath) {
  // 0 is the idle process on Windows and no process at all on Linux; neither
  // has an image to read.
  EXPECT_EQ(GetProcessImagePath(0), L"");
}

}  // namespace
}  // namespace velmora::sysinfo
