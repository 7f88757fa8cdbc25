/*
 * Turns the two shortcut choices into a map of switches and flattens such a map into one wide
 * command line.
 */
#include "engine/setup_arguments.h"

#include "platform/text.h"

namespace velmora::engine {

SetupOptions SetupOptionsFor(bool create_desktop_link, bool create_start_menu_link) {
  SetupOptions options;
  if (!create_desktop_link) options["no-create-desktop-link"] = "";
  if (!create_start_menu_link) options["no-create-start-menu-link"] = "";
  return options;
}

std::wstring BuildSetupArguments(const SetupOptions& options) {
  std::string line;
  for (const auto& [name, value] : options) {
    // Each piece ends in a space, the last one too; an empty map gives an empty line.
    line += "--" + name + " ";
    if (!value.empty()) line += "\"" + value + "\" ";
  }
  return platform::Utf8ToWide(line);
}

}  // namespace velmora::engine
