/*
 * Writes the registry values that list the product for uninstalling, tie a URL scheme to its
 * launcher and switch auto-start on or off. The two product functions take their paths from
 * ProductPaths and hand them to the general writers, which put one group under HKLM and the other
 * under HKEY_CLASSES_ROOT. A failed write does not stop the later ones; it only turns the result
 * false, so a false return can leave some of the values in place.
 */
#include "config/registry_stages.h"

#include <string>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "platform/registry.h"
#include "platform/text.h"
#include "config/product_paths.h"

namespace velmora {

using platform::Hive;

bool WriteUninstallEntry(std::wstring_view key_name, std::wstring_view uninstall_command,
                         std::wstring_view icon, std::wstring_view display_name,
                         std::wstring_view display_version, std::wstring_view publisher) {
  // The table holds views of the caller's strings, which stay valid for the length of this call.
  const std::pair<const wchar_t*, std::wstring_view> values[] = {
      {L"DisplayIcon", icon},
      {L"DisplayName", display_name},
      {L"DisplayVersion", display_version},
      {L"Publisher", publisher},
      {L"UninstallString", uninstall_command},
  };
  bool ok = true;
  for (const auto& [name, text] : values) {
    // The write stands left of &&, so it still runs once ok is false; the other way round, the
    // first failure would skip the rest.
    ok = platform::RegWriteString(Hive::LocalMachine, key_name, name, text) && ok;
  }
  return ok;
}

bool RegisterUrlProtocol(std::wstring_view scheme, std::wstring_view description,
                         std::wstring_view program_path) {
  const std::wstring root(scheme);
  // For C:\l.exe this gives "C:\l.exe" "%1", quotes included. They keep a program path or a link
  // with spaces in one argument.
  const std::wstring command = fmt::format(L"\"{}\" \"%1\"", program_path);
  const std::wstring icon = std::wstring(program_path) + L",1";
  // The texts are views, so command and icon have to be named locals that outlive the table; a
  // temporary string here would leave its view dangling.
  const std::tuple<std::wstring, const wchar_t*, std::wstring_view> entries[] = {
      {root, L"", description},
      {root, L"URL Protocol", program_path},
      {root + L"\\DefaultIcon", L"", icon},
      {root + L"\\shell", L"", L""},
      {root + L"\\shell\\open", L"", L""},
      {root + L"\\shell\\open\\command", L"", command},
  };
  bool ok = true;
  for (const auto& [key, name, text] : entries) {
    // The registry write skips an empty default value; these keys carry one
    // on purpose, so it goes to the store directly.
    const bool written =
        std::wstring_view(name).empty() && text.empty()
            ? platform::SystemRegistry().SetValue(Hive::ClassesRoot, key, L"",
                                                  platform::RegValue::String(L"")) ==
                  platform::RegStatus::kOk
            : platform::RegWriteString(Hive::ClassesRoot, key, name, text);
    ok = written && ok;
  }
  return ok;
}

bool WriteProductUninstallEntry(std::string_view product_version) {
  const std::wstring uninstaller = ProductPaths::Get().ComponentFolder(kStoreComponent) + L"\\Uninstall.exe";
  const std::wstring key =
      fmt::format(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{}", L"Velmora");
  // The uninstaller path is passed twice, as command and then as icon. The parameters are all wide
  // string views, so swapped arguments would still compile.
  return WriteUninstallEntry(key, uninstaller, uninstaller, L"HalvornOrvistore",
                             platform::Utf8ToWide(product_version), L"Halvorn");
}

bool RegisterProductUrlProtocol() {
  const std::wstring launcher =
      ProductPaths::Get().ComponentFolder(kStoreComponent) + L"\\VelmoraLauncher.exe";
  return RegisterUrlProtocol(L"Velmora", L"Velmora class", launcher);
}

bool WriteAutoStartSwitches(bool auto_start) {
  const std::wstring key = ProductPaths::Get().SettingsKey();
  const uint64_t value = auto_start ? 1 : 0;
  // Each result gets its own variable so that the second switch is written even when the first
  // write fails.
  const bool first = platform::RegWriteQword(Hive::LocalMachine, key, L"VelmoraAutoStartSwitch", value);
  const bool second = platform::RegWriteQword(Hive::LocalMachine, key, L"AppStoreAutoStartSwitch", value);
  return first && second;
}

}  // namespace velmora
