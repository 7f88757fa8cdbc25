#include "ravud/resume_state.h"

#include "ravud/testing/index_fixture.h"

namespace ravud::testing {
namespace {

using ResumableBytesTest = IndexTest;

TEST_F(ResumableBytesTest, SumsTheSlicesOfAReadableIndexOnly) {
  const std::string target = options_.target_file_path;
  EXPECT_EQ(resumableBytes(target), 0);  // a fresh plan: nothing done yet

  json_["slices"][0]["capacity"] = 3;
  json_["slices"][1]["capacity"] = 2;
  Save();
  EXPECT_EQ(resumableBytes(target), 5);

  // An index claiming more than the file holds, or that cannot be read,
  // says nothing.
  json_["slices"][2]["capacity"] = 9;
  Save();
  EXPECT_EQ(resumableBytes(target), std::nullopt);
  json_["slices"][2]["capacity"] = "many";
  Save();
  EXPECT_EQ(resumableBytes(target), std::nullopt);
  WriteFile(index_path_, "not an index");
  EXPECT_EQ(resumableBytes(target), std::nullopt);
  EXPECT_EQ(resumableBytes(target + ".other"), std::nullopt);
}

}  // namespace
}  // namespace ravud::testing
