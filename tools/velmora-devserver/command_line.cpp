/*
 * Turns the argument list into a DevserverArgs in stages. Requests for help or the version are
 * settled first; then each argument is looked up in a constant table, its value is checked for
 * form, and the whole argument goes to the parser of the service that owns it. Rules that tie
 * several flags together, and the warnings, wait until the loop has read everything. The same
 * table yields the help text and the examples for the tests, so one row serves parsing, help and
 * tests. Failures come back as a result with the action kError, not as exceptions.
 */
#include "command_line.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION is set by the build (cmake/Version.cmake)"
#endif

namespace {

// What a flag's value must look like before its service reads it.
enum class Value {
  // An argument of this kind is refused as soon as it has an '=', even with nothing after it.
  kNone,          // a switch: --etag
  // The bare form skips FormProblem. Once there is an '=', a number must follow, so
  // "--redirect-length=" is refused.
  kOptionalCount, // --redirect-length or --redirect-length=N
  kCount,         // a whole number >= 0 that fits an int
  // Read as a uint64_t: 18446744073709551615 passes and one more is out of range.
  kBigCount,      // a whole number >= 0 that fits 64 bits (the service may want less)
  kPort,          // 0-65535
  kText,          // anything not empty
};

// Picks both the parser that Store calls and the heading in the help, so a new value needs a case
// in Store and an entry in the groups of DevserverHelp.
enum class Group { kServer, kFiles, kUpdate, kCollector, kFault };

// One row of the table. The strings are literals, so the pointers stay valid for the whole run and
// may be handed out.
struct Flag {
  const char* name;
  Value value;
  Group group;
  const char* shown;    // the value as the help names it ("" for a switch)
  // Has to pass the form check and the owning parser, since HelpListsOnlyFlagsThatWork feeds it
  // through ParseDevserverArgs.
  const char* example;  // a value the parsers take, for the tests
  // DevserverHelp indents only the first line, so a text with a line break must bring the indent
  // of its second line with it.
  const char* help;
};

// Every flag, in the order the help lists them.
constexpr Flag kFlags[] = {
    {"--port", Value::kPort, Group::kServer, "N", "0", "listen on 127.0.0.1:N (0, the default: a free port)"},
    {"--log", Value::kText, Group::kServer, "FILE", "-", "one line per request to FILE (- for stdout)"},
    {"--tls-cert", Value::kText, Group::kServer, "PEM", "cert.pem", "speak HTTPS with this certificate chain ..."},
    {"--tls-key", Value::kText, Group::kServer, "PEM", "key.pem", "... and this key (both or neither)"},
    {"--max-connections", Value::kCount, Group::kServer, "N", "4", "serve at most N connections at a time (N >= 1)"},

    {"--root", Value::kText, Group::kFiles, "DIR", "/srv", "folder to serve (the file routes need it)"},
    {"--ignore-range", Value::kNone, Group::kFiles, "", "", "answer 200 with the whole file even to a Range"},
    {"--no-accept-ranges", Value::kNone, Group::kFiles, "", "", "send no Accept-Ranges header"},
    {"--accept-ranges", Value::kText, Group::kFiles, "VALUE", "none", "send \"Accept-Ranges: VALUE\""},
    {"--no-length", Value::kNone, Group::kFiles, "", "", "chunked bodies, without Content-Length"},
    {"--redirect-length", Value::kOptionalCount, Group::kFiles, "[=N]", "10",
     "redirects carry a body of the target's length (or N bytes)"},
    {"--probe-status", Value::kCount, Group::kFiles, "CODE", "503", "answer HEAD with CODE"},
    {"--refuse-head", Value::kNone, Group::kFiles, "", "", "answer HEAD with 405"},
    {"--probe-delay-ms", Value::kCount, Group::kFiles, "N", "100", "wait N ms before answering HEAD"},
    {"--get-delay-ms", Value::kCount, Group::kFiles, "N", "100", "wait N ms before answering GET"},
    {"--drop-after", Value::kBigCount, Group::kFiles, "N", "30000", "close the connection after N body bytes ..."},
    {"--drop-times", Value::kCount, Group::kFiles, "K", "2", "... for the first K GET bodies (default 1)"},
    {"--throttle", Value::kBigCount, Group::kFiles, "B", "100000", "at most B bytes per second per response"},
    {"--byte-budget", Value::kBigCount, Group::kFiles, "B", "1000000",
     "serve B body bytes in all, then close every body short"},
    {"--uneven", Value::kText, Group::kFiles, "RATE[*K],...", "1000000,8000000*4",
     "connection n sends at entry n mod count (0: stalled)"},
    {"--silent-range", Value::kText, Group::kFiles, "START[*K]", "1000000*2",
     "first K GETs whose Range starts at START: headers, then silence"},
    {"--flip-bytes", Value::kNone, Group::kFiles, "", "", "invert every byte of every body"},
    {"--empty-get", Value::kNone, Group::kFiles, "", "", "answer every GET with 200 and no body"},
    {"--endless-get", Value::kNone, Group::kFiles, "", "", "answer every GET with 200 and a body without end"},
    {"--content-md5", Value::kText, Group::kFiles, "VALUE", "abc", "send \"Content-MD5: VALUE\""},
    {"--content-encoding", Value::kText, Group::kFiles, "VALUE", "gzip",
     "GET answers say this encoding (the bytes stay the file's)"},
    {"--head-length", Value::kBigCount, Group::kFiles, "N", "1000", "HEAD announces Content-Length N"},
    {"--range-total", Value::kBigCount, Group::kFiles, "N", "1000", "every Content-Range states a file of N bytes"},
    {"--range-overrun", Value::kBigCount, Group::kFiles, "N", "5", "206 bodies carry N bytes past their range"},
    {"--partial-without-range", Value::kNone, Group::kFiles, "", "", "a GET without Range gets 206, second half"},
    {"--etag", Value::kNone, Group::kFiles, "", "", "send an ETag and honour If-Range with it"},
    {"--weak-etag", Value::kNone, Group::kFiles, "", "", "the same ETag marked weak (no If-Range matches)"},
    {"--last-modified", Value::kNone, Group::kFiles, "", "", "send Last-Modified and honour If-Range with it"},
    {"--redirect-to", Value::kText, Group::kFiles, "BASE", "http://127.0.0.1:1", "where /away/NAME points"},
    {"--log-header", Value::kText, Group::kFiles, "NAME", "Range", "add request header NAME to each log line"},
    {"--length-no-space", Value::kNone, Group::kFiles, "", "", "bare server: \"Content-Length:N\", no ranges"},
    {"--close-delimited", Value::kNone, Group::kFiles, "", "", "bare server: bodies end when the connection closes"},

    {"--manifest", Value::kText, Group::kUpdate, "FILE", "manifest.json",
     "answer with FILE, each \"{base}\" made this server's URL"},
    {"--update-fail", Value::kText, Group::kUpdate, "MODE", "code1",
     "a canned failure: code1 | empty-components | html500 |\n"
     "                             empty-body | malformed | missing-keys | mistyped-keys"},
    {"--update-log", Value::kText, Group::kUpdate, "FILE", "requests.jsonl", "append each request as a JSON line"},

    {"--collector-port", Value::kPort, Group::kCollector, "N", "0", "run the collector on 127.0.0.1:N (0: free)"},
    {"--collector-private-key", Value::kText, Group::kCollector, "FILE", "key.pem", "its PEM private key"},
    {"--collector-out", Value::kText, Group::kCollector, "FILE", "events.jsonl", "append each event as a JSON line"},
    {"--collector-mode", Value::kText, Group::kCollector, "MODE", "reject",
     "accept | reject | empty | undecodable | random |\n"
     "                             huge-length | close | hang | flood | trickle"},

    {"--fault-seed", Value::kBigCount, Group::kFault, "N", "7",
     "instead of the file server: a hostile one drawn from N"},
};

// Looks for an exact match, dashes included and without any "=value". The result points into
// kFlags; nullptr sends the argument on to StoreUnlisted.
const Flag* FindFlag(std::string_view name) {
  for (const Flag& flag : kFlags) {
    // The string_view on the left makes this compare characters; two plain pointers would compare
    // addresses.
    if (name == flag.name) return &flag;
  }
  return nullptr;
}

// Succeeds only when from_chars uses up the whole text: "80x" stops at the x, "+5" does not start,
// and 99999999999 is out of range for an int. On failure `out` may still have been written (80 for
// "80x", -1 for "-1"), so callers must look at the result before the number.
template <typename Int>
bool WholeNumber(std::string_view text, Int& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The sign test matters for the signed type only; from_chars takes no minus for an unsigned one.
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// Why `value` does not suit `flag`, or "" when it does.
std::string FormProblem(const Flag& flag, std::string_view value) {
  // Scratch for the check alone. The number that is kept comes from the service's own parse of the
  // same text.
  int small = 0;
  uint64_t big = 0;
  switch (flag.value) {
    case Value::kNone:
      return "";
    case Value::kOptionalCount:
    case Value::kCount:
      return WholeNumber(value, small) ? "" : "a whole number";
    case Value::kBigCount:
      return WholeNumber(value, big) ? "" : "a whole number";
    case Value::kPort:
      // 65536 fits an int, so the port range needs its own test. It must come second, after the
      // parse has set `small`.
      return WholeNumber(value, small) && small <= 65535 ? "" : "a port number 0-65535";
    case Value::kText:
      return value.empty() ? "a value" : "";
  }
  return "";
}

// Returns false for a name it does not know as well as for a bad number; ParseDevserverArgs can
// tell the two apart because it has looked the name up already. The substr offsets are the lengths
// of the prefixes (7 for "--port=", 18 for "--max-connections="), so renaming a flag means
// changing its number too.
bool ParseServerFlag(const std::string& arg, ServerFlags& flags) {
  int number = 0;
  // Has no upper limit of its own: FormProblem has already held the value to 65535.
  if (arg.starts_with("--port=") && WholeNumber(std::string_view(arg).substr(7), number)) {
    flags.port = number;
    return true;
  }
  if (arg.starts_with("--max-connections=") && WholeNumber(std::string_view(arg).substr(18), number)) {
    flags.max_connections = number;
    // 0 is a valid count by form but is refused here, because in ServerFlags 0 stands for the
    // default pool. The field is overwritten by then, which does no harm, as the error result
    // starts afresh.
    return number > 0;
  }
  // Takes an empty path too; it is the kText check that stops "--log=" earlier. When a flag is
  // repeated, the last value stays.
  if (arg.starts_with("--log=")) flags.log_path = arg.substr(6);
  else if (arg.starts_with("--tls-cert=")) flags.tls_cert = arg.substr(11);
  else if (arg.starts_with("--tls-key=")) flags.tls_key = arg.substr(10);
  else return false;
  return true;
}

// Hands one checked argument to the service that owns it. False when that
// service refuses the value (with `why` when it says why).
bool Store(const Flag& flag, const std::string& arg, DevserverArgs& out, std::string& why) {
  // Only the update parser fills `why`; for the other groups the error names just the flag and the
  // value.
  switch (flag.group) {
    case Group::kServer:
      return ParseServerFlag(arg, out.server);
    case Group::kFiles:
      return ParseFileServerFlag(arg, out.file);
    case Group::kUpdate:
      return ParseUpdateFlag(arg, out.update, why);
    case Group::kCollector:
      // The collector names the flag and the values it takes on stderr itself.
      return ParseCollectorFlag(arg, out.collector);
    case Group::kFault:
      return ParseFaultServerFlag(arg, out.fault);
  }
  return false;
}

// Tries four parsers in turn and stops at the first that accepts. The collector's is not among
// them, so a collector flag works only with a row in kFlags. The reason in `why` is dropped: a
// refusal here is reported as an unknown argument.
bool StoreUnlisted(const std::string& arg, DevserverArgs& out) {
  std::string why;
  return ParseServerFlag(arg, out.server) || ParseFileServerFlag(arg, out.file) ||
         ParseFaultServerFlag(arg, out.fault) || ParseUpdateFlag(arg, out.update, why);
}

// Starts from an empty DevserverArgs, so an error result carries none of the options stored before
// the failure.
DevserverArgs Fail(std::string error) {
  DevserverArgs out;
  out.action = DevserverArgs::Action::kError;
  out.error = std::move(error);
  return out;
}

// Adds at most one warning: either the root is not a folder, or there is no root and no other
// option here that makes up for it.
void AddWarnings(DevserverArgs& out) {
  if (out.fault.enabled) return;  // the hostile server serves its own file
  if (!out.file.root.empty()) {
    // With an error_code the check does not throw: a missing or unreadable path just counts as no
    // folder.
    std::error_code ec;
    if (!std::filesystem::is_directory(out.file.root, ec)) {
      out.warnings.push_back("--root=" + out.file.root +
                             " is not a folder: every file request will be answered 404");
    }
  } else if (!UpdateServiceEnabled(out.update) && !out.collector.port_given &&
             !out.file.length_no_space && !out.file.close_delimited) {
    out.warnings.push_back("no --root: every request will be answered 404");
  }
}

}  // namespace

// Arguments are read from left to right and the first error ends the run, so a result names one
// problem. The scan for help comes before any parsing, which is why "--port=abc --help" gives the
// help and no error.
DevserverArgs ParseDevserverArgs(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      DevserverArgs out;
      out.action = DevserverArgs::Action::kHelp;
      return out;
    }
  }
  // A loop of its own, so that --help wins over --version in either order.
  for (const std::string& arg : args) {
    if (arg == "--version") {
      DevserverArgs out;
      out.action = DevserverArgs::Action::kVersion;
      return out;
    }
  }
  DevserverArgs out;
  // Only noted in the loop and judged after it, since --port may stand before or after --launcher.
  bool launcher = false;
  bool only_port = true;  // what --launcher allows beside it
  for (const std::string& arg : args) {
    // Caught before the lookup, because --launcher has no row in kFlags.
    if (arg == "--launcher") {
      launcher = true;
      continue;
    }
    // Splits at the first '=', so a value may contain more of them. Without one, find gives npos
    // and substr takes the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Flag* flag = FindFlag(name);
    if (!flag) {
      // A switch some service takes that the table has not caught up with
      // still works; it is only missing from --help.
      if (StoreUnlisted(arg, out)) {
        only_port = false;
        continue;
      }
      return Fail("unknown argument: " + arg);
    }
    if (equals == std::string::npos) {
      if (flag->value != Value::kNone && flag->value != Value::kOptionalCount) {
        return Fail(name + " needs a value: " + name + "=" + flag->shown);
      }
    } else {
      const std::string value = arg.substr(equals + 1);
      if (flag->value == Value::kNone) return Fail(name + " takes no value: " + arg);
      // Form comes before the service, so that the message can say what was expected: "--port=abc"
      // is told about 0-65535.
      const std::string wanted = FormProblem(*flag, value);
      if (!wanted.empty()) {
        return Fail("bad value for " + name + ": '" + value + "' (expected " + wanted + ")");
      }
    }
    std::string why;
    // The parser gets the whole argument, name included, as it matches the prefix itself.
    if (!Store(*flag, arg, out, why)) {
      // A bare flag needs its own case: npos + 1 wraps to 0, and substr would quote the flag as
      // its own value.
      const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
      return Fail("bad value for " + name + ": '" + value + "'" + (why.empty() ? "" : " (" + why + ")"));
    }
    if (name != "--port") only_port = false;
  }
  // Returns before the pair checks and AddWarnings, so a launcher is not warned about a missing
  // --root. `out` still carries the port.
  if (launcher) {
    if (!only_port) return Fail("--launcher takes only --port=N");
    out.action = DevserverArgs::Action::kLaunch;
    return out;
  }
  // True when exactly one of the two is set; both or neither passes.
  if (out.server.tls_cert.empty() != out.server.tls_key.empty()) {
    return Fail("--tls-cert and --tls-key go together");
  }
  // The reverse is accepted: a key without a port leaves the collector off.
  if (out.collector.port_given && out.collector.private_key_path.empty()) {
    return Fail("--collector-port needs --collector-private-key=FILE");
  }
  AddWarnings(out);
  return out;
}

// Goes through kFlags once per group, so a group's flags stand together in table order even if
// their rows were scattered.
std::string DevserverHelp() {
  std::string text =
      "velmora-devserver: a local stand-in for the servers the installer talks to.\n"
      "It listens on 127.0.0.1 and prints \"listening on 127.0.0.1:PORT\" first.\n"
      "\n"
      "usage: velmora-devserver [server flags] [file server flags] [update service flags]\n"
      "                         [collector flags]\n"
      "       velmora-devserver --fault-seed=N [--port=N] [--log=FILE]\n"
      "       velmora-devserver --launcher [--port=N]   (servers for Windows tests under Wine)\n"
      "       velmora-devserver --help | -h | --version\n";
  // A group left out here would drop out of the help with its flags, as only these entries are
  // visited.
  const struct {
    Group group;
    const char* title;
  } groups[] = {{Group::kServer, "server"},
                {Group::kFiles, "file server (GET|HEAD /NAME under --root, /redirect/N/NAME, /loop/NAME, /away/NAME)"},
                {Group::kUpdate, "update service (POST .../v3/pcorv_client_update)"},
                {Group::kCollector, "reporting collector"},
                {Group::kFault, "hostile file server"}};
  for (const auto& group : groups) {
    text += "\n" + std::string(group.title) + ":\n";
    for (const Flag& flag : kFlags) {
      if (flag.group != group.group) continue;
      std::string left = std::string("  ") + flag.name;
      // `shown` brings its own brackets and '=' here, giving "--redirect-length[=N]".
      if (flag.value == Value::kOptionalCount) {
        left += flag.shown;
      } else if (flag.value != Value::kNone) {
        left += std::string("=") + flag.shown;
      }
      // Help texts start after 29 characters. "  --port=N" has 10 and is padded; "
      // --collector-private-key=FILE" has 30, so its text moves to the next line with the same
      // indent. A left part of exactly 29 moves too, or it would touch the text.
      if (left.size() < 29) {
        left.resize(29, ' ');
      } else {
        left += "\n" + std::string(29, ' ');
      }
      text += left + flag.help + "\n";
    }
  }
  return text;
}

// The macro must expand to a string; the #error above stops a build that leaves it undefined.
std::string DevserverVersion() {
  return std::string("velmora-devserver ") + VELMORA_VERSION;
}

// Copies names and examples out in table order, because Flag itself is private to this file.
std::vector<DevserverFlagExample> DevserverFlagExamples() {
  std::vector<DevserverFlagExample> examples;
  for (const Flag& flag : kFlags) examples.push_back({flag.name, flag.example});
  return examples;
}
