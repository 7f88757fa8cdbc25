// Leaving with exit() while the manager runs. Linux only for now: under Wine
// the test framework's death test ends the parent (exit code 3, no message)
// before it starts the child (not yet understood).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "report/kelvo_client.h"
#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

// In a child process: reports to a service that is down and leaves with
// exit(), without stopping the manager. The check is an exit handler
// registered before the SDK starts, so it runs after the SDK's own; the
// manager's last uploads and repacks (session key, cipher) happen before
// anything they use is torn down, and the events are kept in the store.
[[noreturn]] void ReportThenExit() {
  static velmora::testing::TempDir* const dir = new velmora::testing::TempDir;
  static std::filesystem::path db;
  std::atexit([] {
    const int64_t rows = testing::QueryInt(db, "SELECT COUNT(*) FROM kelvo_events");
    std::error_code ec;
    std::filesystem::remove_all(dir->path(), ec);
    std::_Exit(rows == 3 ? 0 : 10);
  });
  testing::UseSharedServiceKey();
  velmora::testing::SetEnv("VELMORA_REPORT_HOST", "127.0.0.1");
  velmora::testing::SetEnv("VELMORA_REPORT_PORT", "9");
  KelvoConfig config;
  config.app_key = "TESTKEYATEXIT001";
  config.data_dir = dir->path().string();
  KelvoClient::InitSDK(config);
  db = RequestStorage::DatabasePath(config.data_dir, config.app_key);
  for (int i = 0; i < 3; ++i) KelvoClient::Report("dt_imp", {{"n", std::to_string(i)}});
  std::exit(0);
}

TEST(KelvoClientDeathTest, ExitWithoutStopKeepsEventsAndCrashesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReportThenExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::report
