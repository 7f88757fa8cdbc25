/*
 * Fetches the program's arguments as UTF-8 and defines how they set the mode: through an option of
 * the parser, or through a switch searched for in the raw list, independent of parsing.
 */
#include "config/install_mode.h"

#include "platform/process.h"
#include "platform/text.h"

namespace velmora {

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> args;
  for (const std::wstring& arg : platform::ProcessArguments()) args.push_back(platform::WideToUtf8(arg));
  return args;
}

void AddInstallerOptions(cmdline::parser& parser) {
  // Required despite the default: leaving it out makes parse fail, yet get still returns 0.
  parser.add<int>("mode", 0, "", true, 0);
  parser.add<int>("force-install", 0, "", true, 0);
}

bool HasSilentSwitch(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (platform::EqualsIgnoreCase(std::string_view(args[i]), std::string_view("/S"))) return true;
  }
  return false;
}

}  // namespace velmora
