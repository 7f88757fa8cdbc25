/*
 * Checks the logger through the file it writes. The fixture opens the log once for the suite. A
 * test that checks appended text notes the file size first, writes, and then compares only the
 * text after that offset, so lines left by earlier tests do not disturb it. The name shortening is
 * tested apart from the file, on fixed signature strings.
 */
#include "config/logger.h"

#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(ShortFunctionNameTest, Table) {
  // The rows cover the signature spellings of different compilers, such as "{anonymous}", "[with T
  // = int]" and "(anonymous class)::operator()". A lambda is expected to give the name of the
  // function around it, not "operator()".
  const std::pair<const char*, const char*> cases[] = {
      {"void velmora::engine::Install::InstallMain()", "InstallMain"},
      {"void velmora::GlobalConfig::ReadInstallConfig(const std::filesystem::__cxx11::path&)",
       "ReadInstallConfig"},
      {"void velmora::Initialize()", "Initialize"},
      {"int main()", "main"},
      {"std::vector<int> velmora::{anonymous}::Collect(int)", "Collect"},
      {"bool velmora::ravud::Download(const std::map<int, std::string>&) [with T = int]",
       "Download"},
      {"void velmora::X::Begin()::<lambda()>", "Begin"},
      {"velmora::GlobalConfig::Init()::<lambda(int)>", "Init"},
      {"auto velmora::GlobalConfig::Init()::(anonymous class)::operator()(int) const", "Init"},
      {"void velmora::Pool<T>::Run() [with T = std::basic_string<char>]", "Run"},
      {"static velmora::Logger& velmora::Logger::Instance()", "Instance"},
  };
  for (const auto& [pretty, expected] : cases) EXPECT_EQ(ShortFunctionName(pretty), expected) << pretty;
}

void NamedCaller() {
  Log("from a function {}", 1);
  [] { Log("from a lambda"); }();
}

// The log is opened once per process; every test here looks only at what it
// appended. The prefix lives as long as the process.
class LoggerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testing::TempPrefix prefix;
    // The test's own temporary folder: the elevated run's working folder
    // is the machine's, shared by test programs running side by side.
    Logger::Instance().Open(platform::TempFolder() + L"\\Velmora", L"velmora_install");
  }
  std::string Appended(size_t from) {
    return testing::ReadFile(Logger::Instance().HostPath()).substr(from);
  }
  size_t Size() { return testing::ReadFile(Logger::Instance().HostPath()).size(); }
};

// Ends with the space after the bracket. The day may be padded with a blank, so the 5th matches as
// " 5".
const char kStamp[] = R"(\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\] )";

TEST_F(LoggerTest, FileInWorkingFolderStartsWithBanner) {
  const auto path = Logger::Instance().HostPath();
  EXPECT_EQ(path.filename(), "velmora_install.log");
  EXPECT_EQ(path.parent_path().filename(), "Velmora");
  EXPECT_EQ(path.parent_path().parent_path().filename(), "Temp");
  const std::string text = testing::ReadFile(path);
  // A search, not a full match: the banner must open the file, but lines of other tests may follow
  // it.
  const std::regex banner(std::string("^\n\n={65}\n") + kStamp + " log start\n");
  EXPECT_TRUE(std::regex_search(text, banner)) << text;
}

TEST_F(LoggerTest, LineFormatWithCallerName) {
  const size_t before = Size();
  NamedCaller();
  const std::regex lines(std::string("^") + kStamp + "NamedCaller: from a function 1\n" + kStamp +
                         "NamedCaller: from a lambda\n$");
  const std::string text = Appended(before);
  EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST_F(LoggerTest, DownloaderLinesKeepBraces) {
  const size_t before = Size();
  Logger::Instance().WriteDownloaderLine("slice {0} done: 100% {}\n");
  // The text brings its own newline and the logger adds one more, hence the blank line at the end.
  EXPECT_EQ(Appended(before), "slice {0} done: 100% {}\n\n");
}

TEST_F(LoggerTest, ThreadsNeverInterleave) {
  const size_t before = Size();
  const std::string a(300, 'a');
  const std::string b(300, 'b');
  auto writer = [](const std::string& text) {
    for (int i = 0; i < 200; ++i) Logger::Instance().WriteLine("Writer", text);
  };
  std::thread t1(writer, a);
  std::thread t2(writer, b);
  t1.join();
  t2.join();
  std::istringstream in(Appended(before));
  // A line mixing the two threads' letters, or one cut short, fails this pattern. The count of 2 x
  // 200 lines then shows that none was lost.
  const std::regex whole(std::string("^") + kStamp + "Writer: (a{300}|b{300})$");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(count, 400);
}

}  // namespace
}  // namespace velmora
