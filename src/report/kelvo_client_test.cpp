/*
 * Checks which source wins when an event's map is built, how sequence numbers are handed out, and
 * how the process-wide client behaves with debug off. The EventParams cases make their own
 * objects, so their sequences start at 0 and no parameter passes from one case to another. The
 * client case works on the state shared by the process and starts the real transport manager, so
 * it sets the service key and configuration before it reports.
 */
#include "report/kelvo_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "report/sdk_log.h"
#include "report/sdk_log_file.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

const char* const kReserved[] = {"event_code", "event_time", "seq",
                                 "log_version", "log_id", "report_count"};

TEST(EventParams, SdkFieldsReplaceEventParameters) {
  EventParams p;
  ParamMap event;
  // The caller claims all six SDK fields; none of these values may survive Build.
  for (const char* key : kReserved) event[key] = "caller";
  event["own"] = "kept";
  const ParamMap m = p.Build(event, "dt_clck", 1700000000123);
  EXPECT_EQ(m.at("event_code"), "dt_clck");
  EXPECT_EQ(m.at("event_time"), "1700000000123");
  EXPECT_EQ(m.at("seq"), "0");
  EXPECT_EQ(m.at("log_version"), "1.1.2.1");
  EXPECT_EQ(m.at("report_count"), "0");
  const std::string& id = m.at("log_id");
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');
  // Finding none of a to f rules out lower-case hexadecimal digits.
  EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << "capital hexadecimal";
  EXPECT_EQ(m.at("own"), "kept");
}

TEST(EventParams, CommonBeatsEventAndDynamicBeatsAll) {
  EventParams p;
  p.SetCommon({{"page_id", "common"}, {"A3", "guid"}});
  // The byte 0xFF never occurs in valid UTF-8, so sanitising has to change this value.
  p.SetCommon({{"extra", "x\xFF"}});  // merges, sanitised
  p.SetDynamic({{"seq", [] { return std::string("dynamic seq"); }},
                {"page_id", [] { return std::string("dynamic"); }},
                {"region", [] { return std::string("CN"); }}});
  const ParamMap m = p.Build({{"page_id", "event"}, {"card_id", "c"}}, "dt_imp", 1);
  EXPECT_EQ(m.at("page_id"), "dynamic");
  EXPECT_EQ(m.at("seq"), "dynamic seq");
  EXPECT_EQ(m.at("region"), "CN");
  EXPECT_EQ(m.at("A3"), "guid");
  EXPECT_EQ(m.at("card_id"), "c");
  EXPECT_NE(m.at("extra"), "x\xFF");

  // Without a dynamic page_id the common value must win, which the dynamic one hid above.
  EventParams q;
  q.SetCommon({{"page_id", "common"}});
  EXPECT_EQ(q.Build({{"page_id", "event"}}, "dt_imp", 1).at("page_id"), "common");
}

TEST(EventParams, EmptyDynamicFunctionIsAProgrammingError) {
  EventParams p;
  p.SetDynamic({{"broken", std::function<std::string()>()}});
  // SetDynamic accepts the empty function; the throw comes only when Build calls it.
  EXPECT_THROW(p.Build({}, "dt_imp", 1), std::bad_function_call);
}

TEST(EventParams, SequenceStartsAtZeroAndIsSharedByThreads) {
  EventParams p;
  EXPECT_EQ(p.Build({}, "first", 1).at("seq"), "0");
  EXPECT_EQ(p.Build({}, "second", 1).at("seq"), "1");
  // Sized before the threads start, and each thread appends to its own element, so no lock is
  // needed.
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) seen[t].push_back(p.Build({}, "e", 1).at("seq"));
    });
  for (auto& th : threads) th.join();
  // Numbers, not text, so that the first and last elements are the smallest and largest; as text
  // "1001" would sort before "2".
  std::set<long> all;
  for (const auto& v : seen)
    for (const auto& s : v) all.insert(std::stol(s));
  ASSERT_EQ(all.size(), 1000u) << "no number twice";
  // The two builds above took 0 and 1, so the 4 * 250 = 1000 builds in the threads take 2 to 1001.
  EXPECT_EQ(*all.begin(), 2);
  EXPECT_EQ(*all.rbegin(), 1001);
}

// The process-wide client with debug off: events are stored, no SDK log appears.
TEST(KelvoClient, DebugOffWritesNoLogAndKeepsSuppliedA3) {
  velmora::testing::TempPrefix prefix;
  testing::UseSharedServiceKey();
  KelvoConfig config;
  config.app_key = "TESTKEYDEBUGOFF1";
  config.data_dir = (prefix / "db").string();
  std::filesystem::create_directories(config.data_dir);
  KelvoClient::InitSDK(config);
  KelvoClient::set_common_params({{"A3", "supplied-guid"}, {"biz_id", "Velmora"}});
  EXPECT_EQ(KelvoClient::CommonParams().at("A3"), "supplied-guid");
  KelvoClient::Report("", {});  // packing fails: an Error line, were logging on
  KelvoClient::Report("dt_imp", {{"card_id", "install_start_card"}});
  EXPECT_FALSE(kelvo::LoggingOn());
  // The log would sit beside the program; it does not exist.
  const auto log = kelvo::DefaultLogPath();
  EXPECT_EQ(log.filename(), "kelvo_report.log");
  const auto program_folder = kelvo::ExecutableFileFallback().parent_path();
  std::error_code ec;
  // The same folder can be spelled in two ways, so unequal paths are compared on disk too; with
  // the error code a failed lookup gives false instead of throwing.
  EXPECT_TRUE(log.parent_path() == program_folder ||
              std::filesystem::equivalent(log.parent_path(), program_folder, ec));
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(KelvoClient::Config().app_key, "TESTKEYDEBUGOFF1");
}

}  // namespace
}  // namespace velmora::report
