#include "support/dev_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::testing {

DevServer::DevServer(const std::vector<std::string>& flags, const std::filesystem::path& log)
    : log_(log) {
  std::vector<std::string> args = {VELMORA_DEVSERVER_PATH};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back("--log=" + log.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + args[0]);
  }
  // "listening on 127.0.0.1:PORT", after "collector listening on
  // 127.0.0.1:PORT" when the collector runs.
  std::string line;
  for (;;) {
    line.clear();
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    const size_t colon = line.rfind(':');
    if (line.rfind("collector listening on", 0) != 0 || colon == std::string::npos) break;
    collector_port_ = std::stoi(line.substr(colon + 1));
  }
  ::close(out[0]);
  const size_t colon = line.rfind(':');
  if (line.rfind("listening on", 0) != 0 || colon == std::string::npos) {
    Stop();
    throw std::runtime_error("devserver did not start: " + line);
  }
  port_ = std::stoi(line.substr(colon + 1));
}

DevServer::~DevServer() { Stop(); }

void DevServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string DevServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string DevServer::url(const std::string& path) const { return base() + "/" + path; }

std::vector<LoggedRequest> DevServer::requests() const {
  std::vector<LoggedRequest> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    LoggedRequest r;
    fields >> r.method >> r.path >> r.range >> r.status >> r.bytes;
    out.push_back(r);
  }
  return out;
}

std::vector<LoggedRequest> DevServer::requests(const std::string& method, size_t at_least) const {
  for (int i = 0;; ++i) {
    std::vector<LoggedRequest> matching;
    for (auto& r : requests()) {
      if (r.method == method) matching.push_back(r);
    }
    if (matching.size() >= at_least || i >= 40) return matching;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace velmora::testing
