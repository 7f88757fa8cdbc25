/*
 * Looks a name up in the compiled-in table first, so the environment is asked only about names
 * listed there.
 */
#include "platform/settings.h"

#include <cstdlib>
#include <utility>

namespace velmora::platform {
namespace {

constexpr std::pair<std::string_view, std::string_view> kCompiledIn[] = {
#include "platform/settings_table.inc"
};

}  // namespace

std::string Setting(std::string_view name) {
  for (const auto& [key, value] : kCompiledIn) {
    if (key != name) continue;
    // The copy supplies the closing NUL getenv needs.
    if (const char* env = std::getenv(std::string(key).c_str())) return env;
    return std::string(value);
  }
  return {};
}

}  // namespace velmora::platform
