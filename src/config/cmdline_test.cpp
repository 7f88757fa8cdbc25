/*
 * Exercises the parser directly and together with the installer's options, mostly through tables
 * of argument lists. Error texts are compared whole and in order, so a change of wording or of the
 * order of checks shows up here. Options remember their values between parses, which is why the
 * table tests build a new parser for each row and why the short option test can parse twice on
 * one.
 */
#include "config/cmdline.h"

#include <gtest/gtest.h>

#include "config/install_mode.h"

namespace velmora {
namespace {

// What Init decides from a command line: "/S" wins, else the "mode" option.
int ModeOf(const std::vector<std::string>& args, cmdline::parser& parser) {
  // The result is ignored on purpose: no row gives the required force-install, so each parse
  // reports an error, and the mode must still come out right.
  parser.parse(args);
  return HasSilentSwitch(args) ? 2 : parser.get<int>("mode");
}

struct ModeCase {
  std::vector<std::string> args;
  int mode;
};

TEST(InstallModeTest, FromCommandLine) {
  // A refused or missing value leaves the default 0. The number's range is not checked, so 3 and
  // -1 pass through, and "/Silent" fails because the switch must match as a whole.
  const ModeCase cases[] = {
      {{"setup.exe"}, 0},
      {{"setup.exe", "--mode=1"}, 1},
      {{"setup.exe", "--mode", "1"}, 1},
      {{"setup.exe", "--mode=two"}, 0},
      {{"setup.exe", "--mode"}, 0},
      {{"setup.exe", "/S", "--mode=1"}, 2},
      {{"setup.exe", "--mode=1", "/s"}, 2},
      {{"setup.exe", "/Silent"}, 0},
      {{"setup.exe", "--quiet", "--mode=1"}, 1},
      {{"/S"}, 0},  // the program's own name does not count
      {{"setup.exe", "--mode=3"}, 3},
      {{"setup.exe", "--mode=-1"}, -1},
  };
  for (const auto& c : cases) {
    cmdline::parser parser;
    AddInstallerOptions(parser);
    EXPECT_EQ(ModeOf(c.args, parser), c.mode) << ::testing::PrintToString(c.args);
  }
}

struct ErrorCase {
  std::vector<std::string> args;
  std::vector<std::string> errors;
};

TEST(CmdlineParserTest, CollectsMessages) {
  // Errors from reading come before those for required options, so a refused mode is reported
  // twice. "12 " is refused because a space is left after the number, while the stream skips the
  // space in front of " 12". An empty list returns before the required options are checked, hence
  // its single message.
  const ErrorCase cases[] = {
      {{"p", "--mode=1", "--force-install=0"}, {}},
      {{"p"}, {"need option: --mode", "need option: --force-install"}},
      {{"p", "--quiet", "--mode=1", "--force-install", "2"}, {"undefined option: --quiet"}},
      {{"p", "--quiet=1", "--mode=1", "--force-install=2"}, {"undefined option: --quiet"}},
      {{"p", "--force-install=0", "--mode"},
       {"option needs value: --mode", "need option: --mode"}},
      {{"p", "--force-install=0", "--mode=two"},
       {"option value is invalid: --mode=two", "need option: --mode"}},
      {{"p", "--force-install=0", "--mode=12a"},
       {"option value is invalid: --mode=12a", "need option: --mode"}},
      {{"p", "--force-install=0", "--mode=12 "},
       {"option value is invalid: --mode=12 ", "need option: --mode"}},
      {{"p", "--force-install=0", "--mode="},
       {"option value is invalid: --mode=", "need option: --mode"}},
      {{"p", "--force-install=0", "--mode= 12"}, {}},  // leading white space is read
      {{"p", "--force-install=0", "--mode=1", "-x"}, {"undefined short option: -x"}},
      {{"p", "--force-install=0", "--mode=1", "-", "/S"}, {}},
      {{}, {"argument number must be longer than 0"}},
  };
  for (const auto& c : cases) {
    cmdline::parser parser;
    AddInstallerOptions(parser);
    EXPECT_EQ(parser.parse(c.args), c.errors.empty()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parser.errors(), c.errors) << ::testing::PrintToString(c.args);
  }
}

TEST(CmdlineParserTest, KeepsOtherArgumentsAndProgramName) {
  cmdline::parser parser;
  AddInstallerOptions(parser);
  // "1" is used up as the value of mode, so only "/S" and "extra" are left over.
  parser.parse({"C:\\setup.exe", "/S", "--mode", "1", "extra"});
  EXPECT_EQ(parser.program_name(), "C:\\setup.exe");
  EXPECT_EQ(parser.rest(), (std::vector<std::string>{"/S", "extra"}));
  EXPECT_TRUE(parser.exist("mode"));
  // An option that was not given answers false here, yet get still returns its default.
  EXPECT_FALSE(parser.exist("force-install"));
  EXPECT_EQ(parser.get<int>("force-install"), 0);
}

TEST(CmdlineParserTest, ShortOptions) {
  cmdline::parser parser;
  parser.add<int>("count", 'c', "", false, 5);
  parser.add<int>("level", 'l', "", false, 0);
  EXPECT_TRUE(parser.parse({"p", "-c", "7"}));
  EXPECT_EQ(parser.get<int>("count"), 7);
  // Only the last letter of a group may take a value.
  EXPECT_FALSE(parser.parse({"p", "-cl", "3"}));
  EXPECT_EQ(parser.errors(), (std::vector<std::string>{"option needs value: --count"}));
  EXPECT_EQ(parser.get<int>("level"), 3);
}

TEST(CmdlineParserTest, SharedShortLetterFailsBeforeReading) {
  cmdline::parser parser;
  parser.add<int>("one", 'x', "", false, 0);
  parser.add<int>("two", 'x', "", false, 0);
  // The clash is found before any argument is read, so "--one=4" has no effect and the value stays
  // 0.
  EXPECT_FALSE(parser.parse({"p", "--one=4"}));
  EXPECT_EQ(parser.errors(), (std::vector<std::string>{"short option 'x' is ambiguous"}));
  EXPECT_EQ(parser.get<int>("one"), 0);
}

TEST(CmdlineParserTest, ProgramMistakesRaise) {
  cmdline::parser parser;
  AddInstallerOptions(parser);
  // Runs the call and returns the text of the error raised, or "no error", so a call that fails to
  // raise shows up as a plain text mismatch.
  auto message = [](auto&& call) {
    try {
      call();
    } catch (const cmdline::cmdline_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { parser.add<int>("mode"); }), "multiple definition: mode");
  EXPECT_EQ(message([&] { parser.exist("quiet"); }), "there is no flag: --quiet");
  EXPECT_EQ(message([&] { parser.get<int>("quiet"); }), "there is no flag: --quiet");
  // The option holds an int, so the cast to a string option gives null and get raises instead of
  // converting.
  EXPECT_EQ(message([&] { parser.get<std::string>("mode"); }), "type mismatch flag 'mode'");
}

}  // namespace
}  // namespace velmora
