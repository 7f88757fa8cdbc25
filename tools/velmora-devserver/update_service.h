#pragma once
// The update service of the development server: POST .../v3/pcorv_client_update
// (under any path prefix, so one server can stand for both the production and
// the test endpoint) answered from a manifest file or with a canned failure.
// Every request is appended to a log as one JSON line
// {"path":..,"headers":{..},"body":".."} so tests can compare bodies byte for byte.

#include <string>

namespace httplib {
class Server;
}

struct UpdateServiceOptions {
  // JSON answer; every "{base}" is replaced by the server's base URL
  // ("http://127.0.0.1:PORT") once the port is known.
  std::string manifest_path;
  // "" (answer the manifest), code1, empty-components, html500, empty-body,
  // malformed, missing-keys or mistyped-keys.
  std::string fail_mode;
  std::string request_log_path;  // "" for no log
};

// Takes --manifest=FILE, --update-fail=MODE and --update-log=FILE; false for
// any other argument (and for an unknown MODE, with `error` set).
bool ParseUpdateFlag(const std::string& arg, UpdateServiceOptions& options, std::string& error);

// True when the update service is wanted at all (a manifest or a failure mode).
bool UpdateServiceEnabled(const UpdateServiceOptions& options);

// Mounts the route. False with `error` when the manifest cannot be read.
bool RegisterUpdateRoutes(httplib::Server& server, const UpdateServiceOptions& options,
                          const std::string& base_url, std::string& error);
