// velmora-sys: the platform layer from the shell.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr char kUsage[] =
    "usage: velmora-sys COMMAND ...\n"
    "  reg query KEY [/v NAME | /ve]\n"
    "  reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  reg delete KEY [/v NAME | /ve] /f\n"
    "  path -u WINDOWS_PATH...    host path of each Windows path\n"
    "  path -w HOST_PATH...       Windows path of each host path\n"
    "  drives                     the drive survey\n"
    "On Linux the registry and drives are those of the prefix, $VELMORA_PREFIX\n"
    "(default ~/.velmora); on Windows the system's own.\n";

}  // namespace

int main(int argc, char** argv) {
  // The commands read UTF-8 arguments and write UTF-8 on every platform; the
  // arguments come from the system in full (Windows hands main() only the
  // ANSI code page's version of them).
  velmora::platform::UseUtf8StandardStreams();
  std::vector<std::string> args;
  for (const std::wstring& arg : velmora::platform::ProcessArguments())
    args.push_back(velmora::platform::WideToUtf8(arg));
  std::vector<char*> utf8_argv;
  for (std::string& arg : args) utf8_argv.push_back(arg.data());
  utf8_argv.push_back(nullptr);
  if (!args.empty()) {
    argc = static_cast<int>(args.size());
    argv = utf8_argv.data();
  }

  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const char* command = argv[1];
  if (!std::strcmp(command, "-h") || !std::strcmp(command, "--help") || !std::strcmp(command, "help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!std::strcmp(command, "reg")) return RegCommand(argc - 1, argv + 1);
  if (!std::strcmp(command, "path")) return PathCommand(argc - 1, argv + 1);
  if (!std::strcmp(command, "drives")) return DrivesCommand(argc - 1, argv + 1);
  std::fprintf(stderr, "velmora-sys: unknown command \"%s\" (try --help)\n", command);
  return 1;
}
