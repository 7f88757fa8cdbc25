/*
 * Asks the machine the tests run on rather than a fake, so it expects only a fixed system drive
 * with room, and empty answers for a letter or disk that does not exist.
 */
#include "sysinfo/drive_survey.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace velmora::sysinfo {
namespace {

TEST(WindowsDriveFacts, SystemDriveIsFixedWithRoom) {
  auto facts = MakeHostDriveFacts();
  wchar_t system_dir[MAX_PATH] = {};
  // The call returns 0 on failure, so this also guards the read of the first character.
  ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 2u);
  const wchar_t system_letter = system_dir[0];

  EXPECT_NE(facts->Letters().find(system_letter), std::wstring::npos);
  EXPECT_EQ(facts->TypeOf(system_letter), DriveType::kFixed);
  EXPECT_GT(facts->FreeBytes(system_letter), 0u);

  // The roomiest fixed drive is one of the fixed drives there are.
  const std::wstring roomiest = FindRoomiestFixedDrive(*facts);
  ASSERT_EQ(roomiest.size(), 3u);
  EXPECT_EQ(facts->TypeOf(roomiest[0]), DriveType::kFixed);
}

TEST(WindowsDriveFacts, AbsentLetterAndDiskAnswerNothing) {
  auto facts = MakeHostDriveFacts();
  const std::wstring letters = facts->Letters();
  wchar_t absent = 0;
  // If D to Z are all taken, `absent` stays 0 and the assertion below ends the test.
  for (wchar_t c = L'Z'; c >= L'D' && !absent; --c)
    if (letters.find(c) == std::wstring::npos) absent = c;
  ASSERT_NE(absent, 0);
  EXPECT_EQ(facts->TypeOf(absent), DriveType::kUnknown);
  EXPECT_EQ(facts->FreeBytes(absent), 0u);
  EXPECT_EQ(facts->DiskNumberOf(absent), std::nullopt);
  EXPECT_EQ(facts->IsUsb(absent), std::nullopt);
  // A negative number is refused before any device is opened; 9999 fails at the opening.
  EXPECT_EQ(facts->ProbeDisk(-1), std::nullopt);
  EXPECT_EQ(facts->ProbeDisk(9999), std::nullopt);
}

}  // namespace
}  // namespace velmora::sysinfo
