/*
 * Starts the server as a child process, learns its ports from the lines it prints, and ends it
 * with the object. The constructor blocks until the child has printed its address or closed its
 * output, so a constructed object has a port to connect to.
 */
#include "support/dev_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace velmora::testing {

DevServer::DevServer(const std::vector<std::string>& flags, const std::filesystem::path& log)
    : log_(log) {
  std::vector<std::string> args = {VELMORA_DEVSERVER_PATH};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back("--log=" + log.string());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must not change or go away before the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child writes to out[1] and this side reads out[0]. This side's copy of out[1] has to be
  // closed after the spawn, or the reads would never see the end if the child exits without a
  // line.
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  handle_ = pid;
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
    // The destructor does not run when a constructor throws, so the child is ended here.
    Stop();
    throw std::runtime_error("devserver did not start: " + line);
  }
  port_ = std::stoi(line.substr(colon + 1));
}

DevServer::~DevServer() { Stop(); }

void DevServer::Stop() {
  // Zero and negative ids would make kill signal whole groups of processes.
  if (handle_ <= 0) return;
  ::kill(static_cast<pid_t>(handle_), SIGTERM);
  ::waitpid(static_cast<pid_t>(handle_), nullptr, 0);
  handle_ = -1;
}

}  // namespace velmora::testing
