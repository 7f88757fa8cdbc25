#pragma once
// Runs a program with exact arguments (no shell) and waits for it.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// Runs args[0] (searched on PATH when it has no slash) in `cwd` (the current
// folder when empty), its standard output sent to /dev/null when `quiet`.
// Returns the exit code, 128 + n for a program killed by signal n, -1 when it
// could not start. With `timeout_ms` >= 0 a program still running after that
// long is killed and kToolTimedOut returned.
constexpr int kToolTimedOut = -2;
int RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
            bool quiet = true, int timeout_ms = -1);

}  // namespace velmora::testing
