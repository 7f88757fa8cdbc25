// velmora-sys path: Windows path <-> host path, in the manner of winepath.

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "platform/text.h"
#include "platform/win_path.h"

// Maps each argument on its own: a path that cannot be mapped gets a line on stderr and the rest
// are still tried. The exit code is 1 if at least one failed, so a script can't match output lines
// to arguments by position in that case.
int PathCommand(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "-u") && std::strcmp(argv[1], "-w"))) {
    std::fprintf(stderr, "velmora-sys path: use -u WINDOWS_PATH... or -w HOST_PATH...\n");
    return 1;
  }
  // The test above let through only "-u" and "-w", so the second character decides.
  const bool to_host = argv[1][1] == 'u';
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    if (to_host) {
      const auto host = velmora::platform::ToHostPath(velmora::platform::Utf8ToWide(argv[i]));
      if (host) {
        std::printf("%s\n", PathToUtf8(*host).c_str());
        continue;
      }
      std::fprintf(stderr,
                   "velmora-sys path: cannot map \"%s\": not an absolute path on a drive of the prefix\n",
                   argv[i]);
    } else {
      const auto win = velmora::platform::ToWindowsPath(PathFromUtf8(argv[i]));
      if (win) {
        std::printf("%s\n", velmora::platform::WideToUtf8(*win).c_str());
        continue;
      }
      std::fprintf(stderr, "velmora-sys path: cannot map \"%s\": no drive of the prefix holds it\n", argv[i]);
    }
    // Reached only after a failure, since both successes continue the loop.
    status = 1;
  }
  return status;
}
