/*
 * Reads the devserver's --collector-* flags into CollectorOptions and starts the report collector
 * from them. ParseCollectorFlag takes one argument at a time and checks it alone; StartCollector
 * runs once the options are filled and checks what they need together, such as the private key.
 * Errors go to stderr through Complain.
 */
#include "collector.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

bool TakeValue(std::string_view arg, std::string_view flag, std::string_view& value) {
  if (!arg.starts_with(flag)) return false;
  value = arg.substr(flag.size());
  return true;
}

// Returns false so that a caller can report and fail in one statement.
bool Complain(const std::string& arg, const char* why) {
  std::fprintf(stderr, "velmora-devserver: %s: %s\n", arg.c_str(), why);
  return false;
}

}  // namespace

// False both for a flag not known here, without a message, and for a bad value, after one.
bool ParseCollectorFlag(const std::string& arg, CollectorOptions& options) {
  std::string_view value;
  if (TakeValue(arg, "--collector-port=", value)) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // from_chars stops at the first character that is no digit, so "80x" leaves `end` short of the
    // value's end; 70000 parses but is over the limit.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || port > 65535) {
      return Complain(arg, "expected a port number 0-65535");
    }
    options.port = static_cast<uint16_t>(port);
    options.port_given = true;
    return true;
  }
  if (TakeValue(arg, "--collector-private-key=", value)) {
    if (value.empty()) return Complain(arg, "expected a PEM file");
    options.private_key_path = value;
    return true;
  }
  if (TakeValue(arg, "--collector-out=", value)) {
    if (value.empty()) return Complain(arg, "expected a file");
    options.out_path = value;
    return true;
  }
  if (TakeValue(arg, "--collector-mode=", value)) {
    const auto mode = velmora::report::wire::ParseCollectorMode(value);
    if (!mode) {
      return Complain(arg,
                      "expected accept|reject|empty|undecodable|random|huge-length|close|hang|"
                      "flood|trickle");
    }
    options.mode = *mode;
    return true;
  }
  return false;
}

bool StartCollector(const CollectorOptions& options) {
  // Serves until the devserver exits.
  static std::unique_ptr<velmora::report::wire::CollectorService> service;
  if (service) return Complain("--collector-port", "collector already running");
  if (options.private_key_path.empty()) {
    return Complain("--collector-port", "--collector-private-key=FILE is required");
  }
  // Held locally until Start succeeds, so a failed start leaves `service` null.
  auto started = std::make_unique<velmora::report::wire::CollectorService>();
  std::string error;
  if (!started->Start({options.port, options.private_key_path, options.out_path, options.mode},
                      error)) {
    return Complain("collector", error.c_str());
  }
  // Prints the port the service reports, not the one asked for, and flushes so that a reader on a
  // pipe sees it at once.
  std::printf("collector listening on 127.0.0.1:%u\n", static_cast<unsigned>(started->port()));
  std::fflush(stdout);
  service = std::move(started);
  return true;
}
