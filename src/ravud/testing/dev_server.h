/*
 * Starts the server as a child process, learns its port from the first line it prints, and turns
 * its log file into records. The constructor blocks until that line or end of file arrives, so the
 * port is settled before a test builds a URL; it stays -1 when the pipe or the spawn fails. Every
 * log query rereads the whole file, and the destructor ends the child and waits for it.
 */
#pragma once
// Test helper: runs the built velmora-devserver on a free loopback port and
// reads its request log.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ravud::testing {

struct LoggedRequest {
  std::string method, path, range;
  int status = 0;
  long long bytes = 0;
};

class DevServer {
 public:
  // `root` is served; `log` receives one line per request.
  DevServer(const std::filesystem::path& root, const std::filesystem::path& log,
            const std::vector<std::string>& flags = {})
      : log_(log) {
    std::vector<std::string> args = {VELMORA_DEVSERVER, "--root=" + root.string(),
                                     "--log=" + log.string()};
    args.insert(args.end(), flags.begin(), flags.end());
    // The pointers lead into the strings of args, so args must not change before the spawn; the
    // null entry ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now, so a server that exits without printing gives end
    // of file here instead of a hang.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    // A line ending in ":8080" gives 8080.
    const auto colon = line.rfind(':');
    if (colon != std::string::npos) port_ = std::stoi(line.substr(colon + 1));
  }
  ~DevServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

  std::vector<LoggedRequest> requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      LoggedRequest r;
      // Fields split at white space; a line cut short leaves the missing numbers at 0.
      fields >> r.method >> r.path >> r.range >> r.status >> r.bytes;
      out.push_back(r);
    }
    return out;
  }
  // Requests with `method`, waiting a little for lines of responses whose
  // connection is still closing.
  std::vector<LoggedRequest> requests(const std::string& method, size_t at_least = 0) const {
    // Up to 41 reads with 50 ms between them, about 2 s in all; after that the matches found are
    // returned even when fewer than at_least.
    for (int i = 0;; ++i) {
      std::vector<LoggedRequest> matching;
      for (auto& r : requests()) {
        if (r.method == method) matching.push_back(r);
      }
      if (matching.size() >= at_least || i >= 40) return matching;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace ravud::testing
