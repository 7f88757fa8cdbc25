/*
 * Feeds argument lists to ParseDevserverArgs and checks the action, the error text, the stored
 * values and the warnings; no server is started. Two tests run over tables of cases, and another
 * takes its cases from the flag table itself, so a new flag is tested as soon as it has a row.
 * Paths such as /srv need not exist, since a missing folder only causes a warning. The test of
 * that warning makes a temporary folder of its own.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Action = DevserverArgs::Action;

// One row of the table below. The error is looked for as a substring, so a row may give just the
// part that matters to it.
struct Case {
  std::vector<std::string> args;
  Action action;
  std::string error;  // a part of the error line (kError), "" otherwise
};

// Names the failing row in a message, for example "[--port=0 --etag]"; an empty list shows as
// "[]".
std::string Show(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
  return "[" + text + "]";
}

// The rows reach the different places where an argument can fail. "--port=65536" fails the form
// check, "--max-connections=0" passes it and is refused by ParseServerFlag, and "--tls-cert=c.pem"
// alone fails only after the loop. The pair --drop-times and --drop-after shows the two widths:
// 99999999999 is too big for the first and fine for the second.
TEST(DevserverCommandLine, ActionsAndErrorsNameWhatIsWrong) {
  const Case cases[] = {
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--port=abc", "--help"}, Action::kHelp, ""},  // help wins over a bad flag
      {{"--version"}, Action::kVersion, ""},
      {{"--root=/srv", "--version"}, Action::kVersion, ""},
      {{"--launcher"}, Action::kLaunch, ""},
      {{"--launcher", "--port=5000"}, Action::kLaunch, ""},
      {{"--launcher", "--log=x"}, Action::kError, "--launcher takes only --port=N"},
      {{"--launcher", "--root=/srv"}, Action::kError, "--launcher takes only --port=N"},
      {{}, Action::kServe, ""},
      {{"--port=0", "--root=/srv", "--etag", "--throttle=100"}, Action::kServe, ""},
      {{"--port=65535"}, Action::kServe, ""},
      // The value of a known flag is bad: the flag is named, not "unknown".
      {{"--port=abc"}, Action::kError, "bad value for --port: 'abc' (expected a port number 0-65535)"},
      {{"--port=65536"}, Action::kError, "bad value for --port: '65536'"},
      {{"--port=-1"}, Action::kError, "bad value for --port: '-1'"},
      {{"--port=80x"}, Action::kError, "bad value for --port: '80x'"},
      {{"--port="}, Action::kError, "bad value for --port: ''"},
      {{"--throttle=fast"}, Action::kError, "bad value for --throttle: 'fast' (expected a whole number)"},
      {{"--drop-times=99999999999"}, Action::kError, "bad value for --drop-times"},
      {{"--drop-after=99999999999"}, Action::kServe, ""},  // 64-bit byte counts
      {{"--max-connections=0"}, Action::kError, "bad value for --max-connections: '0'"},
      {{"--redirect-length=x"}, Action::kError, "bad value for --redirect-length: 'x'"},
      {{"--uneven=fast"}, Action::kError, "bad value for --uneven: 'fast'"},
      {{"--silent-range=-5"}, Action::kError, "bad value for --silent-range: '-5'"},
      {{"--silent-range=100*0"}, Action::kError, "bad value for --silent-range: '100*0'"},
      {{"--silent-range=100*2x"}, Action::kError, "bad value for --silent-range: '100*2x'"},
      {{"--update-fail=sometimes"}, Action::kError, "bad value for --update-fail: 'sometimes'"},
      {{"--collector-port=x"}, Action::kError, "bad value for --collector-port: 'x'"},
      {{"--collector-port=0", "--collector-private-key=k.pem", "--collector-mode=nope"},
       Action::kError, "bad value for --collector-mode: 'nope'"},
      {{"--fault-seed=seven"}, Action::kError, "bad value for --fault-seed: 'seven'"},
      {{"--root="}, Action::kError, "bad value for --root: '' (expected a value)"},
      // Form of the argument.
      {{"--port"}, Action::kError, "--port needs a value: --port=N"},
      {{"--root"}, Action::kError, "--root needs a value: --root=DIR"},
      {{"--etag=yes"}, Action::kError, "--etag takes no value: --etag=yes"},
      {{"--bogus"}, Action::kError, "unknown argument: --bogus"},
      {{"--bogus=1"}, Action::kError, "unknown argument: --bogus=1"},
      {{"-p", "80"}, Action::kError, "unknown argument: -p"},
      // Flags that only work together.
      {{"--tls-cert=c.pem"}, Action::kError, "--tls-cert and --tls-key go together"},
      {{"--collector-port=0"}, Action::kError, "--collector-port needs --collector-private-key=FILE"},
  };
  for (const Case& c : cases) {
    const DevserverArgs parsed = ParseDevserverArgs(c.args);
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(parsed.action, c.action) << Show(c.args) << " error: " << parsed.error;
    if (c.action == Action::kError) {
      // Fails as well when parsing wrongly succeeded, because the error is then empty.
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << Show(c.args) << ": " << parsed.error;
    }
  }
}

// One list with flags of all five groups, so values are checked while the other services are in
// use too. Two numbers test the width: 99999999999 does not fit 32 bits, and 18446744073709551615
// is the largest 64-bit value.
TEST(DevserverCommandLine, ValuesReachTheirServices) {
  const DevserverArgs parsed = ParseDevserverArgs(
      {"--port=8080", "--max-connections=4", "--root=/srv", "--drop-after=99999999999",
       "--redirect-length", "--update-fail=code1", "--collector-port=7000",
       "--collector-private-key=k.pem", "--fault-seed=18446744073709551615",
       "--silent-range=1000000*3"});
  // Stops here on an error, since the result would then hold only defaults and the checks below
  // would add noise.
  ASSERT_EQ(parsed.action, Action::kServe) << parsed.error;
  EXPECT_EQ(parsed.server.port, 8080);
  EXPECT_EQ(parsed.server.max_connections, 4);
  EXPECT_EQ(parsed.file.root, "/srv");
  EXPECT_EQ(parsed.file.drop_after, 99999999999);
  // Given without a count above, so this covers the bare form.
  EXPECT_TRUE(parsed.file.redirect_length);
  EXPECT_EQ(parsed.file.silent_start, 1000000);
  EXPECT_EQ(parsed.file.silent_times, 3);
  EXPECT_EQ(parsed.update.fail_mode, "code1");
  EXPECT_EQ(parsed.collector.port, 7000);
  // A flag of its own, because port 0 is a valid request for a free port and cannot mean "not
  // given".
  EXPECT_TRUE(parsed.collector.port_given);
  EXPECT_TRUE(parsed.fault.enabled);
  EXPECT_EQ(parsed.fault.seed, 18446744073709551615ull);
}

// Every flag the help lists is one the services take, with the value the
// help shows it with; and the help names each of them.
TEST(DevserverCommandLine, HelpListsOnlyFlagsThatWork) {
  const std::string help = DevserverHelp();
  for (const auto& flag : DevserverFlagExamples()) {
    // A switch goes in bare, anything else with its example. The example of --redirect-length is
    // 10, so its bare form is not tried here.
    std::vector<std::string> args = {flag.example.empty() ? flag.name : flag.name + "=" + flag.example};
    // These three are refused on their own by the checks after the loop, so each gets its partner.
    // A new flag that depends on another needs a line here.
    if (flag.name == "--tls-cert") args.push_back("--tls-key=k.pem");
    if (flag.name == "--tls-key") args.push_back("--tls-cert=c.pem");
    if (flag.name == "--collector-port") args.push_back("--collector-private-key=k.pem");
    const DevserverArgs parsed = ParseDevserverArgs(args);
    // Warnings do not matter here: "--etag" alone warns about the missing root and still serves.
    EXPECT_EQ(parsed.action, Action::kServe) << Show(args) << ": " << parsed.error;
    // The two spaces tie the match to the start of a help row, so a mention in the usage lines
    // does not count.
    EXPECT_NE(help.find("  " + flag.name), std::string::npos) << flag.name;
  }
  // These two have no row in the table, so the loop does not reach them.
  EXPECT_NE(help.find("--help"), std::string::npos);
  EXPECT_NE(help.find("--version"), std::string::npos);
}

// Both sides read the macro, so the test needs the same VELMORA_VERSION as the code it checks.
TEST(DevserverCommandLine, VersionIsTheBuildsVersion) {
  EXPECT_EQ(DevserverVersion(), std::string("velmora-devserver ") + VELMORA_VERSION);
}

// A warning leaves the action at kServe. The rows show what silences "no --root" (a manifest, a
// collector, a fault seed) and that a file server switch such as --etag does not.
TEST(DevserverCommandLine, WarnsWhenThereIsNothingToServe) {
  velmora::testing::TempDir dir;
  const std::string folder = dir.path().string();
  // A name inside the new folder that nothing creates, so it cannot be a folder.
  const std::string missing = (dir / "missing").string();
  const struct {
    std::vector<std::string> args;
    std::string warning;  // "" for none
  } cases[] = {
      {{"--root=" + folder}, ""},
      {{"--root=" + missing}, "--root=" + missing + " is not a folder"},
      {{}, "no --root"},
      {{"--etag"}, "no --root"},
      {{"--manifest=m.json"}, ""},
      {{"--collector-port=0", "--collector-private-key=k.pem"}, ""},
      {{"--fault-seed=3"}, ""},
      {{"--length-no-space", "--root=" + folder}, ""},
  };
  for (const auto& c : cases) {
    const DevserverArgs parsed = ParseDevserverArgs(c.args);
    ASSERT_EQ(parsed.action, Action::kServe) << Show(c.args) << ": " << parsed.error;
    if (c.warning.empty()) {
      // The message is built only when the check fails, and then the list has a first element.
      EXPECT_TRUE(parsed.warnings.empty()) << Show(c.args) << ": " << parsed.warnings.front();
    } else {
      // ASSERT, because the next line reads element 0.
      ASSERT_EQ(parsed.warnings.size(), 1u) << Show(c.args);
      EXPECT_NE(parsed.warnings[0].find(c.warning), std::string::npos) << parsed.warnings[0];
    }
  }
}

}  // namespace
