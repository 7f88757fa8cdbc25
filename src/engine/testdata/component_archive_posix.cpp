#include "testdata/component_archive.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "engine/test_tools.h"
#include "support/temp_dir.h"

namespace velmora::engine::testing {

namespace fs = std::filesystem;

// Every entry is written below an inner folder of a scratch folder, so that
// a name climbing out lands in the scratch folder, and 7z keeps the names as
// given (-spf).
bool PackArchive(const fs::path& archive, const std::vector<ArchiveEntry>& entries) {
  velmora::testing::TempDir scratch;
  const fs::path inner = scratch / "a/b";
  fs::create_directories(inner);
  std::vector<std::string> args = {SevenZip(), "a", "-t7z", "-mx0", "-spf", "-bd", "-bso0",
                                   fs::absolute(archive).string()};
  for (const auto& [name, bytes] : entries) {
    velmora::testing::WriteFile((inner / name).lexically_normal(), bytes);
    args.push_back(name);
  }
  fs::remove(archive);
  const int code = RunTool(args, inner);
  EXPECT_EQ(code, 0) << "7z could not pack " << archive;
  return code == 0;
}

std::vector<ArchiveEntry> RecordingSetup(uint32_t exit_code) {
  return {{"Setup.exe",
           "#!/bin/sh\n"
           "here=$(dirname \"$0\")\n"
           "printf '%s\\n' \"$@\" > \"$here/setup-args.txt\"\n"
           "pwd -P | tr -d '\\n' > \"$here/cwd.txt\"\n"
           "exit " + std::to_string(exit_code) + "\n"}};
}

uint32_t ExitCodeAsSeen(uint32_t code) { return code & 0xFF; }

const uint32_t kConnectionRefused = CURLE_COULDNT_CONNECT;

}  // namespace velmora::engine::testing
