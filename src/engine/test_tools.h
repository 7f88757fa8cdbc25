#pragma once
// Helpers for the engine's tests: the shared program runner and development
// server, and finding the 7z program.

#include <string>

#include "support/dev_server.h"
#include "support/run_tool.h"

namespace velmora::engine::testing {

using velmora::testing::DevServer;
using velmora::testing::RunTool;

// "7zz" (Debian's 7zip) or "7z".
inline std::string SevenZip() {
  for (const char* name : {"7zz", "7z"}) {
    if (RunTool({"sh", "-c", std::string("command -v ") + name}) == 0) return name;
  }
  return "7zz";
}

}  // namespace velmora::engine::testing
