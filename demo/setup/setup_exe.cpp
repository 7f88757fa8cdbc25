// Setup.exe of the demo components, as a Windows program: does what the
// setup scripts of the Linux demo do. It writes down the arguments it was
// given (setup-args.txt beside it, one per line, UTF-8), leaves the marker
// files the installer's checks and the demo look for, and records the
// component's "Version" value. Which component it stands for comes from
// component.ini beside it, which demo/build-components writes:
//
//   [component]
//   kind=store        (store, box or image)
//   version=5.1.0.0
//   exit_code=1603    (optional: the component's setup fails with this code
//                      after doing its work, as an archive of a broken
//                      release would)
//
// Without exit_code the exit code is DEMO_SETUP_EXIT_<KIND> (STORE, BOX,
// IMAGE) when a test sets it, else 0. All 32 bits of exit_code are kept.
// A missing or unknown component.ini exits with 2.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/stdio_file.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using velmora::platform::Hive;

constexpr wchar_t kProductKey[] = L"SOFTWARE\\Halvorn\\Velmora";

bool WriteText(const fs::path& file, const std::string& text) {
  std::FILE* f = velmora::platform::OpenStdioFile(file, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Every argument on its own line. No arguments give one empty line, as the
// scripts' printf '%s\n' does, so tests read the same file on both platforms.
std::string ArgumentLines(const std::vector<std::wstring>& args) {
  if (args.size() <= 1) return "\n";
  std::string out;
  for (size_t i = 1; i < args.size(); ++i) out += velmora::platform::WideToUtf8(args[i]) + "\n";
  return out;
}

bool MakeFiles(const std::wstring& folder, std::initializer_list<const char*> names) {
  std::error_code ec;
  fs::create_directories(fs::path(folder), ec);
  if (ec) return false;
  for (const char* name : names) {
    if (!WriteText(fs::path(folder) / name, std::string("demo ") + name + "\n")) return false;
  }
  return true;
}

std::wstring InstallFolder() {
  return velmora::platform::RegReadString(Hive::LocalMachine, kProductKey, L"InstallPath",
                                          velmora::platform::ProgramFilesFolder() +
                                              L"\\Halvorn\\Velmora");
}

// The component's marker files and its version value; false when one could
// not be written.
bool InstallComponent(const std::string& kind, const std::wstring& version) {
  using velmora::platform::RegWriteString;
  if (kind == "store") {
    const std::wstring app = InstallFolder() + L"\\Application";
    return MakeFiles(app + L"\\" + version, {"VelmoraStore.exe", "Velmora.exe"}) &&
           MakeFiles(app, {"Uninstall.exe", "VelmoraLauncher.exe"}) &&
           RegWriteString(Hive::LocalMachine, std::wstring(kProductKey) + L"\\Velmora",
                          L"Version", version);
  }
  if (kind == "box") {
    return MakeFiles(velmora::platform::ProgramFilesFolder() + L"\\VelmoraBox",
                     {"VelmoraBox.exe", "VelmoraBoxVM.exe"}) &&
           RegWriteString(Hive::LocalMachine, L"SOFTWARE\\VelmoraBox", L"Version", version);
  }
  if (kind == "image") {
    return MakeFiles(InstallFolder() + L"\\Image", {"system.vdi"}) &&
           RegWriteString(Hive::LocalMachine, std::wstring(kProductKey) + L"\\Image", L"Version",
                          version);
  }
  return false;
}

uint32_t WantedExitCode(const velmora::platform::IniFile& ini, const std::string& kind) {
  const std::string from_ini = ini.GetString("component", "exit_code", "");
  if (!from_ini.empty()) return static_cast<uint32_t>(std::strtoul(from_ini.c_str(), nullptr, 10));
  std::string var = "DEMO_SETUP_EXIT_";
  for (char c : kind) var += static_cast<char>(c - 'a' + 'A');
  const char* value = std::getenv(var.c_str());
  return value ? static_cast<uint32_t>(std::atoi(value)) : 0;
}

}  // namespace

int main() {
  const fs::path here = fs::path(velmora::platform::ExecutablePath()).parent_path();
  WriteText(here / "setup-args.txt", ArgumentLines(velmora::platform::ProcessArguments()));

  const auto ini = velmora::platform::IniFile::Load(here / "component.ini");
  if (!ini) {
    std::fprintf(stderr, "Setup.exe: component.ini is missing\n");
    return 2;
  }
  const std::string kind = ini->GetString("component", "kind", "");
  const std::wstring version =
      velmora::platform::Utf8ToWide(ini->GetString("component", "version", ""));
  if (!InstallComponent(kind, version)) {
    std::fprintf(stderr, "Setup.exe: cannot install component kind \"%s\"\n", kind.c_str());
    return 2;
  }
  return static_cast<int>(WantedExitCode(*ini, kind));
}
