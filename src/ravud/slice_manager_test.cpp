/*
 * Checks how a download is cut into slices and which index files may be resumed, without running a
 * transfer. The plan tests hand a size straight to setFileInfo, as if a probe had reported it,
 * call makeSlices and compare the resulting list, the temporary file or the dumped text. The index
 * tests share a fixture that keeps a good index as JSON: a test alters the JSON, the options or
 * the files, then calls Save and Load and compares the Result. The order matters there, since a
 * change made after Save would not reach the index that Load reads.
 */
#include "ravud/slice_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

#include "ravud/testing/index_fixture.h"
#include "support/temp_dir.h"

namespace ravud {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;
using testing::IndexTest;
using Range = std::tuple<int32_t, int64_t, int64_t>;  // index, begin, end

// Flattens the slices into tuples so that a whole plan compares with one EXPECT_EQ. Ends are
// inclusive, and -1 marks a slice with no known end. The list is walked without the manager's
// mutex, which is fine only while no transfer can split a slice.
std::vector<Range> Plan(const std::shared_ptr<SliceManager>& manager) {
  std::vector<Range> out;
  for (auto& s : manager->slices()) out.emplace_back(s->index(), s->begin(), s->end());
  return out;
}

// A size of -1 means the length is unknown. An empty `expected` means that makeSlices succeeds yet
// plans nothing.
struct PlanCase {
  const char* name;
  int32_t policy;
  int64_t value;
  int64_t size;
  bool ranges;
  std::vector<Range> expected;
};

TEST(SliceManagerPlan, CutsByPolicy) {
  // With a fixed count the division rounds down and the last slice takes the rest: 10 bytes in 3
  // slices give 3, 3 and 4. A file with fewer bytes than the count gets one slice a byte. Without
  // range support or a size there is a single open slice, numbered 0 instead of 1.
  const PlanCase cases[] = {
      {"auto at 15 MiB", AUTO, 0, 15728640, true, {{1, 0, 15728639}}},
      {"auto above 15 MiB", AUTO, 0, 15728641, true, {{1, 0, 10485759}, {2, 10485760, 15728640}}},
      {"fixed count 3 on 10", FIXED_COUNT, 3, 10, true, {{1, 0, 2}, {2, 3, 5}, {3, 6, 9}}},
      {"fixed count 3 on 2", FIXED_COUNT, 3, 2, true, {{1, 0, 0}, {2, 1, 1}}},
      {"fixed count 3 on 1", FIXED_COUNT, 3, 1, true, {{1, 0, 0}}},
      {"fixed count 0", FIXED_COUNT, 0, 10, true, {}},
      {"fixed size 4 on 10", FIXED_SIZE, 4, 10, true, {{1, 0, 3}, {2, 4, 7}, {3, 8, 9}}},
      {"unknown policy", 7, 4, 10, true, {}},
      {"no range support", FIXED_COUNT, 3, 10, false, {{0, 0, -1}}},
      {"no size", AUTO, 0, -1, true, {{0, 0, -1}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The manager keeps this pointer rather than a copy, so the options are declared before it and
    // outlive it.
    Options options;
    options.target_file_path = (dir / "t.bin").string();
    options.slice_policy = c.policy;
    options.slice_policy_value = c.value;
    auto manager = SliceManager::Create(&options, "");
    manager->setFileInfo(c.size, "");
    ASSERT_EQ(manager->makeSlices(c.ranges), SUCCESSED) << c.name;
    EXPECT_EQ(Plan(manager), c.expected) << c.name;
    // The temporary file gets its full length when the plan is made, even if the plan is empty; an
    // unknown size leaves it at 0 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir / "t.bin.ravud"),
              static_cast<uintmax_t>(c.size < 0 ? 0 : c.size))
        << c.name;
    manager->slices().clear();  // slices and manager point at each other
  }
}

// The automatic policy shrinks its 10 MiB slices when there would be fewer of them than
// connections. 64 MiB over 8 threads gives 8 slices of 8 MiB, while 1 MiB over 8 would give 128
// KiB each, so the 256 KiB floor leaves 4.
TEST(SliceManagerPlan, AutoGivesEveryConnectionASlice) {
  // size, threads -> slice count and the length of the first slice
  struct Case {
    int64_t size;
    int32_t threads;
    size_t count;
    int64_t first;
  } cases[] = {
      {15728640, 1, 1, 15728640},        // one connection: one slice up to 15 MiB
      {15728640, 8, 8, 1966080},         // 15 MiB over 8 connections
      {67108864, 8, 8, 8388608},         // 64 MiB: 7 slices of 10 MiB would leave one idle
      {104857600, 8, 10, 10485760},      // enough 10 MiB slices already
      {1048576, 8, 4, 262144},           // never below 256 KiB
      {100, 8, 1, 100},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.size) + " bytes, " + std::to_string(c.threads);
    TempDir dir;
    Options options;
    options.target_file_path = (dir / "t.bin").string();
    options.thread_num = c.threads;
    auto manager = SliceManager::Create(&options, "");
    manager->setFileInfo(c.size, "");
    ASSERT_EQ(manager->makeSlices(true), SUCCESSED) << name;
    const auto plan = Plan(manager);
    // Stops here on a wrong count, because front() and back() below are undefined on an empty
    // plan.
    ASSERT_EQ(plan.size(), c.count) << name;
    // The end is inclusive and the first slice starts at 0, so end + 1 is its length: 1966079 + 1
    // for 15 MiB over 8 threads.
    EXPECT_EQ(std::get<2>(plan.front()) + 1, c.first) << name;
    EXPECT_EQ(std::get<2>(plan.back()), c.size - 1) << name;
    manager->slices().clear();
  }
}

TEST(SliceManagerPlan, DumpLineFormat) {
  TempDir dir;
  Options options;
  std::string text;
  // Collects all verbose output, so the comparison below also fails if makeSlices prints anything
  // besides the slice lines.
  options.verbose_functor = [&](const std::string& m) { text += m; };
  options.target_file_path = (dir / "t.bin").string();
  auto manager = SliceManager::Create(&options, "");
  // 20 MiB is exactly two slices of 10485760 bytes.
  manager->setFileInfo(20971520, "");
  ASSERT_EQ(manager->makeSlices(true), SUCCESSED);
  EXPECT_EQ(text,
            "<1> [0~10485759] (10485760), Disk: 0, Buffer: 0\r\n"
            "<2> [10485760~20971519] (10485760), Disk: 0, Buffer: 0\r\n");
  manager->slices().clear();
}

TEST_F(IndexTest, WrittenFormatReadsBack) {
  EXPECT_EQ(json_["file_size"], 10);
  EXPECT_EQ(json_["url"], options_.url);
  EXPECT_EQ(json_["redirect_url"], "http://127.0.0.1:1/real.bin");
  EXPECT_EQ(json_["target_tmp_file_path"], options_.target_file_path + ".ravud");
  EXPECT_EQ(json_["slices"].size(), 3u);
  // Compact, keys in ascending order.
  const std::string text = ReadFile(index_path_).substr(kIndexTagLength);
  // The search covers the values too, so the fixture's URLs and paths must hold no spaces.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_LT(text.find("\"content_md5\""), text.find("\"url\""));

  // The first slice is 3 bytes long, so a capacity of 3 fills it. Load has to derive the completed
  // status from that, and the 3 bytes count as downloaded.
  json_["slices"][0]["capacity"] = 3;  // slice 1 complete
  Save();
  ASSERT_EQ(Load(), SUCCESSED);
  ASSERT_EQ(manager_->slices().size(), 3u);
  EXPECT_EQ(manager_->slices().front()->status(), SLICE_COMPLETED);
  EXPECT_EQ(manager_->slices().back()->status(), SLICE_IDLE);
  EXPECT_EQ(manager_->downloadedBytes(), 3);
}

TEST_F(IndexTest, Rejections) {
  // `change` gets the whole fixture because a case may need to alter the JSON, the options or the
  // files on disk.
  struct Case {
    const char* name;
    std::function<void(IndexTest&)> change;
    Result expected;
  };
  // The cases edit json_ in place, so each one starts from this untouched copy.
  const nlohmann::json original = json_;
  // Whole seconds since the epoch, the unit of update_time. With an expiry of 10, an index stamped
  // now - 60 is too old.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const Case cases[] = {
      {"expired", [now](IndexTest& t) { t.options_.tmp_file_expiry = 10; t.json_["update_time"] = now - 60; }, TMP_FILE_EXPIRED},
      {"expiry 0, earlier second", [now](IndexTest& t) { t.options_.tmp_file_expiry = 0; t.json_["update_time"] = now - 2; }, TMP_FILE_EXPIRED},
      {"never expires", [now](IndexTest& t) { t.json_["update_time"] = now - 100000; }, SUCCESSED},
      {"size changed", [](IndexTest& t) { t.json_["file_size"] = 11; }, TMP_FILE_EXPIRED},
      {"md5 changed, check on", [](IndexTest& t) { t.options_.content_md5_check = true; t.json_["content_md5"] = "xyz"; }, TMP_FILE_EXPIRED},
      {"md5 changed, check off", [](IndexTest& t) { t.json_["content_md5"] = "xyz"; }, SUCCESSED},
      {"md5 other case, check on", [](IndexTest& t) { t.options_.content_md5_check = true; t.json_["content_md5"] = "ABC"; }, SUCCESSED},
      {"url changed", [](IndexTest& t) { t.json_["url"] = "http://127.0.0.1:1/other.bin"; }, URL_DIFFERENT},
      {"redirect changed", [](IndexTest& t) { t.json_["redirect_url"] = "http://127.0.0.1:1/x"; }, REDIRECT_URL_DIFFERENT},
      {"redirect changed, check off", [](IndexTest& t) { t.options_.redirect_url_check = false; t.json_["redirect_url"] = "x"; }, SUCCESSED},
      {"short temp file", [](IndexTest& t) { std::filesystem::resize_file(t.options_.target_file_path + ".ravud", 9); }, TMP_FILE_SIZE_ERROR},
      {"no temp path", [](IndexTest& t) { t.json_["target_tmp_file_path"] = ""; }, TMP_FILE_CANNOT_RW},
      {"temp file gone", [](IndexTest& t) { std::filesystem::remove(t.options_.target_file_path + ".ravud"); }, TMP_FILE_CANNOT_RW},
      {"missing url", [](IndexTest& t) { t.json_.erase("url"); }, INVALID_INDEX_FORMAT},
      {"missing file_size", [](IndexTest& t) { t.json_.erase("file_size"); }, INVALID_INDEX_FORMAT},
      {"mistyped file_size", [](IndexTest& t) { t.json_["file_size"] = "10"; }, INVALID_INDEX_FORMAT},
      {"slice not an object", [](IndexTest& t) { t.json_["slices"][1] = 5; }, INVALID_INDEX_FORMAT},
      {"slice past the file", [](IndexTest& t) { t.json_["slices"][2]["end"] = 50; }, INVALID_INDEX_FORMAT},
      {"slice holding more than its range", [](IndexTest& t) { t.json_["slices"][0]["capacity"] = 4; }, INVALID_INDEX_FORMAT},
      // Slices that do not cover the file exactly once are refused.
      {"slices missing", [](IndexTest& t) { t.json_.erase("slices"); }, INVALID_INDEX_FORMAT},
      {"slices null", [](IndexTest& t) { t.json_["slices"] = nullptr; }, INVALID_INDEX_FORMAT},
      {"slices empty", [](IndexTest& t) { t.json_["slices"] = nlohmann::json::array(); }, INVALID_INDEX_FORMAT},
      {"gap between slices", [](IndexTest& t) { t.json_["slices"][1]["begin"] = 4; }, INVALID_INDEX_FORMAT},
      {"overlapping slices", [](IndexTest& t) { t.json_["slices"][1]["begin"] = 2; }, INVALID_INDEX_FORMAT},
      {"slice dropped", [](IndexTest& t) { t.json_["slices"].erase(1); }, INVALID_INDEX_FORMAT},
      // Only the temporary file of this target may be delivered.
      {"temp path elsewhere", [](IndexTest& t) {
         // The other file exists and has the expected 10 bytes, so neither a missing file nor a
         // wrong size can explain the refusal; only its path can.
         const std::string other = (t.dir_ / "unrelated.bin").string();
         WriteFile(other, std::string(10, 'u'));
         t.json_["target_tmp_file_path"] = other; }, TMP_FILE_CANNOT_RW},
      // Validators: an index of an older version keeps none.
      {"no validator", [](IndexTest& t) { t.json_.erase("validator"); }, TMP_FILE_EXPIRED},
      {"validator changed", [](IndexTest& t) { t.json_["validator"] = "\"v2\""; }, TMP_FILE_EXPIRED},
  };
  // GoogleTest runs TearDown once more after the body, so the fixture's TearDown must bear
  // repeated calls.
  for (const auto& c : cases) {
    // The previous case's resumed temporary file is let go first: while a
    // download holds it, nobody else may write to it (Windows).
    TearDown();
    manager_.reset();
    json_ = original;
    // Drops the expiry and check switches set by earlier cases. The path and URL must then be set
    // again to match the index, or Load would answer with another error than the one under test.
    options_ = Options();
    options_.target_file_path = (dir_ / "t.bin").string();
    options_.url = "http://127.0.0.1:1/t.bin";
    // Earlier cases shorten or delete this file, so it is written anew at the 10 bytes the index
    // states. This has to come before `change`, which may damage it again.
    WriteFile(options_.target_file_path + ".ravud", std::string(10, '\0'));
    c.change(*this);
    Save();
    EXPECT_EQ(Load(), c.expected) << c.name;
  }
}

TEST(SliceManagerPlan, SliceCountIsCapped) {
  // A petabyte, or a one-byte slice size, still makes a plan of bounded size.
  TempDir dir;
  // Uncapped, the first case would need 100000 one-byte slices. Under the cap of 4096 they must
  // average more than 24 bytes.
  struct Case {
    int32_t policy;
    int64_t value;
    int64_t size;
  } cases[] = {{FIXED_SIZE, 1, 100000}, {FIXED_COUNT, 1000000, 100000}, {AUTO, 0, 1LL << 50}};
  for (const auto& c : cases) {
    Options options;
    options.target_file_path = (dir.path() / "t.bin").string();
    options.slice_policy = c.policy;
    options.slice_policy_value = c.value;
    auto manager = SliceManager::Create(&options, "");
    manager->setFileInfo(c.size, "");
    // 2^45 lies between the 100000-byte cases and the 2^50 one, so only the petabyte case takes
    // this branch.
    if (c.size > (1LL << 45)) {
      // No volume here has a petabyte to spare: refused before any plan.
      EXPECT_EQ(manager->makeSlices(true), CREATE_TARGET_FILE_FAILED);
      EXPECT_TRUE(manager->slices().empty());
      continue;
    }
    ASSERT_EQ(manager->makeSlices(true), SUCCESSED) << c.policy;
    EXPECT_LE(static_cast<int64_t>(manager->slices().size()), kMaxSlices) << c.policy;
    // A lower bound as well, so that the cap cannot pass by collapsing the plan into a few huge
    // slices.
    EXPECT_GE(manager->slices().size(), 100u) << c.policy;
    // Capping must not drop the tail: the last slice still ends on the final byte.
    EXPECT_EQ(manager->slices().back()->end(), c.size - 1) << c.policy;
    manager->slices().clear();
  }
}

TEST_F(IndexTest, BrokenFiles) {
  // The contents are written raw instead of through Save, which allows damage that a JSON edit
  // cannot express. The bad tag is as long as the real one and is followed by a good index, so
  // only comparing its text can reject it.
  const struct {
    const char* name;
    std::string content;
    Result expected;
  } cases[] = {
      {"bad tag", "RAVUD:EASY-FILE-DOWNLOAD(1.0)" + json_.dump(), INVALID_INDEX_FORMAT},
      {"short file", "RAVUD", INVALID_INDEX_FORMAT},
      {"bad json", std::string(kIndexTag) + "{\"url\":", INVALID_INDEX_FORMAT},
      {"json cut by a zero byte", std::string(kIndexTag) + "{\"a\":1}" + std::string(1, '\0') + "x",
       INVALID_INDEX_FORMAT},
  };
  for (const auto& c : cases) {
    WriteFile(index_path_, c.content);
    EXPECT_EQ(Load(), c.expected) << c.name;
  }
  // An absent index gets its own result, apart from one that can be read but is malformed.
  std::filesystem::remove(index_path_);
  EXPECT_EQ(Load(), OPEN_INDEX_FILE_FAILED);
}

}  // namespace
}  // namespace ravud
