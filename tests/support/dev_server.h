#pragma once
// The built velmora-devserver on a free loopback port, for tests that need a
// real far end; its request log is read back to count what was fetched.
// The Linux build starts the program itself. Windows test programs ask the
// Linux build's server, running as a launcher on 127.0.0.1 (its port in
// VELMORA_DEVSERVER_LAUNCHER, set by tests/wine/with-prefix), to start one;
// paths in the flags are Windows paths inside the Wine prefix.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// One line of the server's request log.
struct LoggedRequest {
  std::string method, path, range;
  int status = 0;
  long long bytes = 0;
};

class DevServer {
 public:
  // Starts the server with `flags` (--root=..., --manifest=..., fault
  // injection) and its request log in `log`; throws std::runtime_error when it
  // does not start. Stopped when the object goes away.
  DevServer(const std::vector<std::string>& flags, const std::filesystem::path& log);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  // The reporting collector's port when started with --collector-port=...;
  // -1 otherwise.
  int collector_port() const { return collector_port_; }
  // "http://127.0.0.1:PORT".
  std::string base() const;
  // base() + "/" + path.
  std::string url(const std::string& path) const;

  std::vector<LoggedRequest> requests() const;
  // Requests with `method`, waiting a little for the log lines of responses
  // whose connection is still closing.
  std::vector<LoggedRequest> requests(const std::string& method, size_t at_least = 0) const;

 private:
  void Stop();

  std::filesystem::path log_;
  // The server's process id on Linux; the launcher connection on Windows.
  std::intptr_t handle_ = -1;
  int port_ = -1;
  int collector_port_ = -1;
};

}  // namespace velmora::testing
