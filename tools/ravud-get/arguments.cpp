#include "arguments.h"

#include <cstdlib>

#include "ravud/options.h"

const char kUsage[] =
    "usage: ravud-get URL TARGET [--threads N] [--md5|--sha1|--sha256|--crc32 HEX]\n"
    "                 [--max-speed B/s] [--slice-size B | --slice-count N] [--expiry S]\n"
    "                 [--proxy P] [-H 'Name: value'] [--cache-size B] [--verbose]\n";

namespace {
bool ToNumber(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0';
}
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
    auto number = [&](long long& out) {
      std::string text;
      if (!value(text)) return false;
      if (!ToNumber(text, out)) {
        error = "not a number after " + arg + ": " + text;
        return false;
      }
      return true;
    };
    long long n = 0;
    if (arg == "--threads") {
      if (!number(n)) return false;
      args.threads = static_cast<int>(n);
    } else if (arg == "--md5" || arg == "--sha1" || arg == "--sha256" || arg == "--crc32") {
      if (!value(args.hash_value)) return false;
      args.hash_type = arg == "--md5"    ? ravud::MD5
                       : arg == "--sha1" ? ravud::SHA1
                       : arg == "--sha256" ? ravud::SHA256
                                           : ravud::CRC32;
    } else if (arg == "--max-speed") {
      if (!number(n)) return false;
      args.max_speed = static_cast<int>(n);
    } else if (arg == "--slice-size") {
      if (!number(args.slice_size)) return false;
    } else if (arg == "--slice-count") {
      if (!number(args.slice_count)) return false;
    } else if (arg == "--expiry") {
      if (!number(n)) return false;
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
      if (!number(n)) return false;
      args.cache_size = static_cast<int>(n);
    } else if (arg == "--verbose") {
      args.verbose = true;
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
  if (args.slice_size > 0 && args.slice_count > 0) {
    error = "--slice-size and --slice-count exclude each other";
    return false;
  }
  args.url = positional[0];
  args.target = positional[1];
  return true;
}
