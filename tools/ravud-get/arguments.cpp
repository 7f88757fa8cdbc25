#include "arguments.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "ravud/options.h"

const char kUsage[] =
    "usage: ravud-get URL TARGET [--threads N] [--md5|--sha1|--sha256|--crc32 HEX]\n"
    "                 [--max-speed B/s] [--slice-size B | --slice-count N] [--expiry S]\n"
    "                 [--proxy P] [-H 'Name: value'] [--cache-size B] [--connect-timeout MS]\n"
    "                 [--low-speed B/s] [--low-speed-time S] [--verbose] [--help] [--version]\n";

const char kHelp[] =
    "Downloads URL to TARGET over up to N connections, resuming an interrupted run.\n"
    "\n"
    "  --threads N            connections at once, 1..100 (default 1)\n"
    "  --md5|--sha1|--sha256|--crc32 HEX   check the finished file against HEX\n"
    "  --max-speed B/s        cap on the whole download's speed\n"
    "  --slice-size B         bytes per slice; --slice-count N: number of slices\n"
    "  --expiry S             do not resume a run older than S seconds\n"
    "  --proxy P              proxy for every request\n"
    "  -H 'Name: value'       extra header, sent only to the URL's own host\n"
    "  --cache-size B         memory cache shared by the running slices (default 20 MiB)\n"
    "  --connect-timeout MS   connection time-out (default 3000)\n"
    "  --low-speed B/s        a connection slower than this for --low-speed-time S\n"
    "                         seconds is retried (default 1024 B/s for 30 s; -1: never)\n"
    "  --verbose              the downloader's messages on stderr\n"
    "\n"
    "Exit codes: 0 success, 2 usage error, 130 after Ctrl-C (143 after SIGTERM),\n"
    "otherwise the result's number (printed with its name). A second Ctrl-C ends at once.\n";

namespace {
// A whole decimal number inside [low, high]; anything else is refused, never
// cut to fit.
bool ToNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno != ERANGE && out >= low && out <= high;
}
constexpr long long kInt32Max = 2147483647;
}  // namespace

bool ParseArguments(int argc, char** argv, Arguments& args, std::string& error) {
  std::string positional[2];
  int positionals = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "missing value after " + arg;
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](long long& out, long long low, long long high) {
      std::string text;
      if (!value(text)) return false;
      if (!ToNumber(text, low, high, out)) {
        error = "after " + arg + " expected a whole number from " + std::to_string(low) +
                " to " + std::to_string(high) + ", got: " + text;
        return false;
      }
      return true;
    };
    long long n = 0;
    if (arg == "--threads") {
      if (!number(n, 1, 100)) return false;
      args.threads = static_cast<int>(n);
    } else if (arg == "--md5" || arg == "--sha1" || arg == "--sha256" || arg == "--crc32") {
      if (!value(args.hash_value)) return false;
      args.hash_type = arg == "--md5"    ? ravud::MD5
                       : arg == "--sha1" ? ravud::SHA1
                       : arg == "--sha256" ? ravud::SHA256
                                           : ravud::CRC32;
    } else if (arg == "--max-speed") {
      if (!number(n, 1, kInt32Max)) return false;
      args.max_speed = static_cast<int>(n);
    } else if (arg == "--slice-size") {
      if (!number(args.slice_size, 1, std::numeric_limits<long long>::max())) return false;
    } else if (arg == "--slice-count") {
      if (!number(args.slice_count, 1, std::numeric_limits<long long>::max())) return false;
    } else if (arg == "--expiry") {
      if (!number(n, 0, kInt32Max)) return false;
      args.expiry = static_cast<int>(n);
    } else if (arg == "--proxy") {
      if (!value(args.proxy)) return false;
    } else if (arg == "-H") {
      std::string header;
      if (!value(header)) return false;
      const size_t colon = header.find(':');
      if (colon == std::string::npos || colon == 0) {
        error = "header must be 'Name: value': " + header;
        return false;
      }
      std::string field = header.substr(colon + 1);
      field.erase(0, field.find_first_not_of(' '));
      args.headers[header.substr(0, colon)] = field;
    } else if (arg == "--cache-size") {
      if (!number(n, 0, kInt32Max)) return false;
      args.cache_size = static_cast<int>(n);
    } else if (arg == "--connect-timeout") {
      if (!number(n, 1, kInt32Max)) return false;
      args.connect_timeout_ms = static_cast<int>(n);
    } else if (arg == "--low-speed") {
      if (!number(n, -1, kInt32Max)) return false;
      args.low_speed = n == 0 ? -1 : static_cast<int>(n);
    } else if (arg == "--low-speed-time") {
      if (!number(n, 1, kInt32Max)) return false;
      args.low_speed_time = static_cast<int>(n);
    } else if (arg == "--verbose") {
      args.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      args.help = true;
      return true;
    } else if (arg == "--version") {
      args.version = true;
      return true;
    } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
      error = "unknown option " + arg;
      return false;
    } else if (positionals < 2) {
      positional[positionals++] = arg;
    } else {
      error = "too many arguments";
      return false;
    }
  }
  if (positionals != 2) {
    error = "URL and TARGET are required";
    return false;
  }
  if (positional[0].find_first_not_of(' ') == std::string::npos) {
    error = "URL is empty";
    return false;
  }
  if (args.slice_size > 0 && args.slice_count > 0) {
    error = "--slice-size and --slice-count exclude each other";
    return false;
  }
  args.url = positional[0];
  args.target = positional[1];
  return true;
}
