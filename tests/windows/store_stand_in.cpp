// Stands in for the store program in the window test: copied over the
// installed VelmoraStore.exe, it records that it was started and the
// arguments Windows handed it, as the Linux test's shell stand-in does:
// one line "started ARG1 ARG2 ..." (UTF-8) in store-started.txt beside it.
// The arguments are the ones the program's own command line splits into, so
// a link quoted wrongly by the installer shows up here with its quotes or in
// pieces.

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/stdio_file.h"
#include "platform/text.h"

int main() {
  namespace fs = std::filesystem;
  const auto args = velmora::platform::ProcessArguments();
  std::string line = "started";
  for (size_t i = 1; i < args.size(); ++i) line += " " + velmora::platform::WideToUtf8(args[i]);
  line += "\n";
  // Written under another name and renamed, so a reader never sees half a line.
  const fs::path here = fs::path(velmora::platform::ExecutablePath()).parent_path();
  std::FILE* f = velmora::platform::OpenStdioFile(here / "store-started.part", "wb");
  if (!f) return 1;
  const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  if (std::fclose(f) != 0 || !written) return 1;
  std::error_code ec;
  fs::rename(here / "store-started.part", here / "store-started.txt", ec);
  return ec ? 1 : 0;
}
