#pragma once
// Helpers for the engine's tests only: running a tool with exact arguments
// (no shell) and finding the 7z program.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace velmora::engine::testing
