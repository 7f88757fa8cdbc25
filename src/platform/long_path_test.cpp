#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

TEST(LongPath, AbsolutePathsTakeTheExtendedFormCleanedUp) {
  const struct {
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Program Files\\Halvorn\\Velmora", L"\\\\?\\C:\\Program Files\\Halvorn\\Velmora"},
      {L"d:\\", L"\\\\?\\d:\\"},
      // The extended form takes the path as it is, so what the system would
      // have cleaned up is cleaned up here.
      {L"C:/Users/me/AppData/Local/Temp/Velmora", L"\\\\?\\C:\\Users\\me\\AppData\\Local\\Temp\\Velmora"},
      {L"C:\\a\\..\\b\\.\\c", L"\\\\?\\C:\\b\\c"},
      {L"C:\\a\\\\b\\", L"\\\\?\\C:\\a\\b"},
      {L"C:\\..\\..\\x", L"\\\\?\\C:\\x"},
      {L"C:\\a\\..", L"\\\\?\\C:\\"},
      // Shares: the server and share are the root.
      {L"\\\\server\\share\\dir\\f.7z", L"\\\\?\\UNC\\server\\share\\dir\\f.7z"},
      {L"//server/share/x/../y", L"\\\\?\\UNC\\server\\share\\y"},
      {L"\\\\server\\share\\..\\..\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      // Unchanged: extended already, devices, anything relative, no share.
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\.\\pipe\\velmora", L"\\\\.\\pipe\\velmora"},
      {L"relative\\..\\x", L"relative\\..\\x"},
      {L"C:x", L"C:x"},
      {L"\\rooted\\x", L"\\rooted\\x"},
      {L"", L""},
      {L"\\\\server", L"\\\\server"},
      {L"\\\\server\\", L"\\\\server\\"},
      {L"\\\\server\\..\\x", L"\\\\server\\..\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedLengthPath(c.path), c.expected) << std::wstring(c.path).size();
  }
}

TEST(LongPath, PathsPastTheOldLimitKeepEveryComponent) {
  std::wstring path = L"C:\\Users\\me\\AppData\\Local\\Temp";
  std::wstring expected = L"\\\\?\\" + path;
  while (path.size() < 400) {
    path += L"\\folder-with-a-long-name";
    expected += L"\\folder-with-a-long-name";
  }
  EXPECT_EQ(ExtendedLengthPath(path + L"\\Velmora.7z"), expected + L"\\Velmora.7z");
}

}  // namespace
}  // namespace velmora::platform
