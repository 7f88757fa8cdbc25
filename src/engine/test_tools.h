#pragma once
// Helpers for the engine's tests only: running a tool with exact arguments
// (no shell) and finding the 7z program.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::engine::testing {

// Runs argv[0] (searched on PATH) in `cwd` and returns its exit status, -1 when
// it could not start.
inline int RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                   bool quiet = true) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// "7zz" (Debian's 7zip) or "7z".
inline std::string SevenZip() {
  for (const char* name : {"7zz", "7z"}) {
    if (RunTool({"sh", "-c", std::string("command -v ") + name}) == 0) return name;
  }
  return "7zz";
}

// velmora-devserver started with `flags`, its file request log in `log_path`;
// stopped when the object goes away.
class DevServer {
 public:
  DevServer(const std::vector<std::string>& flags, const std::filesystem::path& log_path) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {VELMORA_DEVSERVER_PATH};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back("--log=" + log_path.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + args[0]);
    }
    // First line: "listening on 127.0.0.1:PORT".
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.rfind("listening on", 0) != 0 || colon == std::string::npos) {
      Stop();
      throw std::runtime_error("devserver did not start: " + line);
    }
    base_ = "http://127.0.0.1:" + line.substr(colon + 1);
  }
  ~DevServer() { Stop(); }
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  const std::string& base() const { return base_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  pid_t pid_ = 0;
  std::string base_;
};

}  // namespace velmora::engine::testing
