/*
 * Probes the share mode HeldFile::Open asks for, using plain Win32 calls as another program would.
 * Writing, deleting, replacing and renaming must fail while the file is held, reading must work,
 * and deletion must succeed after Close.
 */
#include "platform/held_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

// While held, others may read the file but neither write it, delete it nor
// put another file in its place.
TEST(HeldFileWin, OthersCannotWriteDeleteOrReplaceIt) {
  velmora::testing::TempDir dir;
  velmora::testing::WriteFile(dir / "a.7z", "verified");
  velmora::testing::WriteFile(dir / "other", "swapped!");
  const std::wstring path = (dir / "a.7z").native();
  HeldFile file;
  ASSERT_TRUE(file.Open(dir / "a.7z"));

  // The writer shares everything itself, so a sharing violation can only come from what the held
  // handle refuses.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(MoveFileExW((dir / "other").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(MoveFileExW(path.c_str(), (dir / "moved").c_str(), 0));

  // FILE_SHARE_READ is required here: the held handle already has read access, and an open that
  // did not share it would fail.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  char buffer[8] = {};
  ASSERT_EQ(file.ReadAt(0, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "verified");
  file.Close();
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace
}  // namespace velmora::platform
