// velmora-sys: the platform layer from the shell.

#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

constexpr char kUsage[] =
    "usage: velmora-sys COMMAND ...\n"
    "  reg query KEY [/v NAME | /ve]\n"
    "  reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  reg delete KEY [/v NAME | /ve] /f\n"
    "  path -u WINDOWS_PATH...    host path of each Windows path\n"
    "  path -w HOST_PATH...       Windows path of each host path\n"
    "  drives                     the drive survey of the prefix\n"
    "The prefix is $VELMORA_PREFIX (default ~/.velmora).\n";

}  // namespace

int main(int argc, char** argv) {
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
