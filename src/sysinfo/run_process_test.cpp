// RunProcess on whichever platform the tests run: the child is this test
// program itself, asked to run one of the disabled tests below.

#include "sysinfo/run_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sysinfo/process_image.h"
#include "support/temp_dir.h"

namespace velmora::sysinfo {
namespace {

// Only ever run as a child (see ChildParameters).
TEST(RunProcessChild, DISABLED_ExitWith3) { std::_Exit(3); }

std::wstring ChildParameters(const wchar_t* test) {
  return std::wstring(L"--gtest_also_run_disabled_tests --gtest_filter=RunProcessChild.") + test;
}

class RunProcessTest : public ::testing::Test {
 protected:
  velmora::testing::TempPrefix prefix_;  // Windows paths map through a prefix of our own
  const std::wstring self_ = GetProcessImagePath(CurrentProcessId());
};

TEST_F(RunProcessTest, ExitCodeWhenWaitingAndZeroWithout) {
  ASSERT_FALSE(self_.empty());
  EXPECT_EQ(RunProcess(self_, ChildParameters(L"DISABLED_ExitWith3"), true, L""), 3u);
  EXPECT_EQ(RunProcess(self_, ChildParameters(L"DISABLED_ExitWith3"), false, L""), 0u);
}

TEST_F(RunProcessTest, MissingProgramReturnsFileNotFound) {
  // ENOENT on Linux and ERROR_FILE_NOT_FOUND on Windows are both 2.
  const std::wstring folder = self_.substr(0, self_.rfind(L'\\'));
  EXPECT_EQ(RunProcess(folder + L"\\no-such-program.exe", L"", true, L""), 2u);
}

}  // namespace
}  // namespace velmora::sysinfo
