// The download stage with what an earlier run left in the working folder:
// nothing is used that does not belong to this release's archives.

#include <chrono>

#include "engine/install_test_fixture.h"
#include "ravud/slice_manager.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstallTest;
using testing::Recorder;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

// Copies the bytes one by one because u8string() yields char8_t text, which does not convert to
// the std::string the JSON takes.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// An index as the downloader writes it, claiming half of `size` done.
std::string PlantedIndex(int64_t size, const std::string& validator, const fs::path& tmp,
                         const std::string& url) {
  // Dated now, so that age alone gives no ground to refuse the index.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // One slice spans the whole file, with an inclusive end: for a size of 20000 it runs from 0 to
  // 19999 with a capacity of 10000.
  const json index = {{"update_time", now},
                      {"file_size", size},
                      {"content_md5", ""},
                      {"validator", validator},
                      {"target_tmp_file_path", Utf8(tmp)},
                      {"url", url},
                      {"redirect_url", url},
                      {"slices", json::array({{{"begin", 0}, {"capacity", size / 2}, {"end", size - 1}, {"index", 0}}})}};
  return std::string(ravud::kIndexTag) + index.dump();
}

TEST_F(InstallTest, LeftoversOfOtherVersionsOrComponentsAndPlantedIndexesAreNotMixedIn) {
  const CompStruct a = AddComponent("A", 1, 0, 20000);
  WriteManifest({a});
  StartServer({"--etag"});
  const fs::path archive = WorkDir() / "A.7z";
  // The suffix is added to a copy, so `archive` keeps its value and the name keeps its .7z.
  const fs::path tmp = fs::path(archive) += ravud::kTmpFileSuffix;
  const fs::path index = fs::path(archive) += ravud::kIndexFileSuffix;
  const fs::path victim = prefix_ / "victim.bin";
  const int64_t size = static_cast<int64_t>(a.size);
  struct Case {
    const char* what;
    int64_t size;
    const char* validator;
    fs::path tmp;
  };
  // The second case has the right size, so size cannot give it away; the third differs from it
  // only in the file the index names.
  const Case cases[] = {
      {"a partial file of another size", size + 7, "\"v1\"", tmp},
      {"a partial file of another version", size, "\"v1\"", tmp},
      {"an index naming another file", size, "\"v1\"", victim},
  };
  for (const Case& c : cases) {
    // The round before leaves a finished archive here, which could hide whether this round
    // downloads anything.
    fs::remove(archive);
    // The filler letters make reuse visible: a kept 'j' block breaks the archive comparison below,
    // and a write into the victim disturbs its run of 'v'.
    WriteFile(tmp, std::string(static_cast<size_t>(c.size), 'j'));
    WriteFile(victim, std::string(static_cast<size_t>(c.size), 'v'));
    WriteFile(index, PlantedIndex(c.size, c.validator, c.tmp, server_->url("A.7z")));
    // A component of an older release, which this one no longer has.
    WriteFile(WorkDir() / "Gone.7z", "old");
    WriteFile(WorkDir() / "Gone.7z.efdindex", "old");

    Recorder rec;
    Install engine(rec);
    engine.InstallMain();

    EXPECT_EQ(GlobalConfig::Get().error_code, 0) << c.what;
    EXPECT_EQ(ReadFile(archive), ReadFile(served_ / "A.7z")) << c.what;
    EXPECT_EQ(ReadFile(victim), std::string(static_cast<size_t>(c.size), 'v')) << c.what;
    // The manifest lists only A, so both Gone files must go.
    EXPECT_FALSE(fs::exists(WorkDir() / "Gone.7z")) << c.what;
    EXPECT_FALSE(fs::exists(WorkDir() / "Gone.7z.efdindex")) << c.what;
  }
}

}  // namespace
}  // namespace velmora::engine
