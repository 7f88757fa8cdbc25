// An install killed mid-download and started again: the second run fetches
// only what the first did not, and still installs the right files.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/resume_files.h"
#include "engine/test_tools.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "ravud/hash/file_md5.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempPrefix;

constexpr const char* kComponents[] = {"VelmoraStore", "VelmoraBox", "VelmoraImage"};

struct ServedFile {
  std::string name;
  uint64_t size = 0;
};

// Bytes of the components already on disk in `work`: whole archives, and
// what the indexes of partial ones say.
struct OnDisk {
  uint64_t done = 0;     // whole archives, and what partial ones' indexes say
  uint64_t partial = 0;  // the latter alone
};

OnDisk BytesOnDisk(const fs::path& work) {
  OnDisk on_disk;
  for (const char* name : kComponents) {
    const std::string file = std::string(name) + ".7z";
    std::error_code ec;
    const uintmax_t size = fs::file_size(work / file, ec);
    if (!ec) {
      on_disk.done += size;
    } else if (const auto partial = ResumableBytes(work / file)) {
      on_disk.done += *partial;
      on_disk.partial += *partial;
    }
  }
  return on_disk;
}

TEST(LinuxInstallerProgram, AKilledInstallFetchesOnlyWhatItLackedWhenStartedAgain) {
  TempPrefix prefix;
  const fs::path components = prefix / "components";
  // 12 MiB of payload, split 1:2:3 between the three archives: the image's
  // slices are larger than what a connection caches, so its index is saved
  // while it downloads.
  ASSERT_EQ(testing::RunTool({VELMORA_DEMO_DIR "/build-components", components.string(), "12"}), 0);
  uint64_t total = 0;
  for (const char* name : kComponents) total += fs::file_size(components / "files" / (std::string(name) + ".7z"));
  const uint64_t image = fs::file_size(components / "files" / "VelmoraImage.7z");
  const std::string record =
      R"({"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,"display_name":"HalvornOrvistore"})";
  const fs::path installer = prefix / "velmora-install";
  ASSERT_EQ(testing::RunTool({VELMORA_STAMP_PATH, "--json", record, VELMORA_INSTALL_PATH, installer.string()}), 0);
  // With an ETag, as real servers send: without a validator a partial file
  // is rightly started afresh.
  const std::vector<std::string> served = {"--root=" + (components / "files").string(),
                                           "--manifest=" + (components / "manifest.json").string(), "--etag"};
  setenv("VELMORA_SYS", VELMORA_SYS_PATH, 1);
  setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
  setenv("VELMORA_REPORT_PORT", "9", 1);
  const fs::path work = *platform::ToHostPath(platform::WorkFolder());

  // The first run, from a slow server, is killed once 60 % has arrived...
  uint64_t kept = 0;
  int port = 0;
  {
    std::vector<std::string> slow = served;
    // Connections of uneven speed, as on the Internet: slices end one by one.
    slow.push_back("--throttle=400000");
    slow.push_back("--uneven=1000000,250000");
    // No more than all but a third of the image, which comes last: what a
    // connection holds in memory runs ahead of what the index on disk says,
    // and a kill timed by the index alone could come after the archive was
    // complete.
    slow.push_back("--byte-budget=" + std::to_string(total - image / 3));
    testing::DevServer server(slow, prefix / "first.log");
    setenv("VELMORA_UPDATE_HOST", server.base().c_str(), 1);
    port = server.port();
    const std::string program = installer.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/S"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    // ...and only while one archive is partly there, so that the second run
    // has a partial file to resume, not only whole archives to reuse.
    const auto killable = [&] {
      const OnDisk on_disk = BytesOnDisk(work);
      return on_disk.done >= total * 3 / 5 && on_disk.partial > 0;
    };
    while (!killable() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the first run ended before it could be killed";
    const OnDisk on_disk = BytesOnDisk(work);
    kept = on_disk.done;
    ASSERT_GT(on_disk.partial, 0u) << "no archive was left partly downloaded by the kill";
  }
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, total);

  // On the same port: the URL is part of what the partial file's index must
  // match, as it would be for a user whose second run asks the same CDN.
  std::vector<std::string> fast = served;
  fast.push_back("--port=" + std::to_string(port));
  testing::DevServer server(fast, prefix / "second.log");
  setenv("VELMORA_UPDATE_HOST", server.base().c_str(), 1);
  const int rc = testing::RunTool({installer.string(), "/S"});
  for (const char* name : {"VELMORA_UPDATE_HOST", "VELMORA_SYS", "VELMORA_REPORT_HOST", "VELMORA_REPORT_PORT"}) {
    unsetenv(name);
  }
  EXPECT_EQ(rc, 0);

  uint64_t fetched = 0;
  for (const auto& request : server.requests("GET")) {
    if (request.path.ends_with(".7z")) fetched += static_cast<uint64_t>(request.bytes);
  }
  EXPECT_LE(fetched, total - kept) << "kept " << kept << " of " << total;

  const std::string log = ReadFile(work / "velmora_install.log");
  EXPECT_NE(log.find("InstallMain: set registery2 success\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Download: resuming "), std::string::npos) << log;
  EXPECT_NE(log.find("Load exist slice success.\n"), std::string::npos) << log;
  const std::wstring product = L"SOFTWARE\\Halvorn\\Velmora";
  EXPECT_EQ(platform::RegReadString(platform::Hive::LocalMachine, product + L"\\Image", L"Version", L""), L"9.0.0.0");
  const std::wstring data = platform::RegReadString(platform::Hive::LocalMachine, product, L"VelmoraData", L"");
  for (const char* name : kComponents) {
    const fs::path folder = *platform::ToHostPath(data + L"\\Component\\" + platform::Utf8ToWide(name));
    EXPECT_TRUE(fs::exists(folder / "payload/data.bin")) << name;
  }
}

}  // namespace
}  // namespace velmora::engine
