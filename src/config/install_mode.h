#pragma once
// The installer's command line: the options "mode" and "force-install", and
// the switch "/S" that makes the install headless.

#include <cstdint>
#include <string>
#include <vector>

#include "config/cmdline.h"

namespace velmora {

// The program's arguments as the system handed them (argv; the first is the
// program), as UTF-8.
std::vector<std::string> ProcessArguments();

// Adds "mode" and "force-install": integers, no short name, required, default 0.
void AddInstallerOptions(cmdline::parser& parser);

// Any argument after the first equals "/S" ignoring case.
bool HasSilentSwitch(const std::vector<std::string>& args);

}  // namespace velmora
