#include "config/install_mode.h"

#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace velmora {

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void AddInstallerOptions(cmdline::parser& parser) {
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
