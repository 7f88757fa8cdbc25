// The temporary file is hashed and moved through the handle held since it
// was created: what moves onto the target is the file the slices wrote, or
// nothing. The index is read back only from a plain file of bounded size.
#include "ravud/target_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "ravud/hash/file_md5.h"
#include "ravud/slice_manager.h"
#include "ravud/testing/index_fixture.h"
#include "support/temp_dir.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
using testing::IndexTest;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

class HeldTargetFile : public ::testing::Test {
 public:
  void SetUp() override {
    tmp_ = (dir_ / "t.bin.ravud").string();
    target_ = (dir_ / "t.bin").string();
    ASSERT_TRUE(file_.create(static_cast<int64_t>(bytes_.size())));
    ASSERT_EQ(file_.write(0, bytes_.data(), static_cast<int64_t>(bytes_.size())),
              static_cast<int64_t>(bytes_.size()));
  }
  // Another file takes the temporary file's name; the held one lives on
  // under another name.
  void PutDecoy(const std::string& decoy) {
    fs::rename(tmp_, dir_ / "moved-away");
    WriteFile(tmp_, decoy);
  }

  TempDir dir_;
  std::string tmp_;
  std::string target_;
  const std::string bytes_ = "the bytes the slices wrote";
  TargetFile file_{(dir_ / "t.bin.ravud").string()};
};

TEST_F(HeldTargetFile, MovesTheHeldFileOntoTheTarget) {
  WriteFile(target_, "an older file");
  int error = 0;
  EXPECT_EQ(file_.moveTo(target_, static_cast<int64_t>(bytes_.size()), error), TargetFile::Move::kMoved);
  EXPECT_EQ(ReadFile(target_), bytes_);
  EXPECT_FALSE(fs::exists(tmp_));
}

TEST_F(HeldTargetFile, AnotherFileAtTheNameIsNeitherHashedNorMoved) {
  PutDecoy(std::string(bytes_.size(), 'x'));
  std::string digest;
  ASSERT_EQ(file_.hash(nullptr, digest, MD5), SUCCESSED);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(digest, velmora::GetBufferMd5(bytes_.data(), bytes_.size()));
  int error = 0;
  EXPECT_EQ(file_.moveTo(target_, static_cast<int64_t>(bytes_.size()), error), TargetFile::Move::kNotOurs);
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(ReadFile(tmp_), std::string(bytes_.size(), 'x'));
}

TEST_F(HeldTargetFile, NothingAtTheNameIsNotMoved) {
  fs::rename(tmp_, dir_ / "moved-away");
  int error = 0;
  EXPECT_EQ(file_.moveTo(target_, static_cast<int64_t>(bytes_.size()), error), TargetFile::Move::kNotOurs);
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(HeldTargetFile, FileOfAnotherSizeThanPlannedIsNotMoved) {
  int error = 0;
  for (const int64_t planned : {int64_t{13}, static_cast<int64_t>(bytes_.size()) + 1}) {
    EXPECT_EQ(file_.moveTo(target_, planned, error), TargetFile::Move::kNotOurs) << planned;
    EXPECT_FALSE(fs::exists(target_)) << planned;
  }
}

TEST(IndexFile, OnlyAPlainFileOfBoundedSizeIsRead) {
  TempDir dir;
  const std::string index = (dir / "t.bin.efdindex").string();
  const std::string valid = std::string(kIndexTag) + R"({"file_size":10})";
  std::string text;
  WriteFile(index, valid);
  ASSERT_EQ(ReadIndexText(index, text), IndexRead::kRead);
  EXPECT_EQ(text, R"({"file_size":10})");
  // The same, with a sparse tail up to 2 GiB: refused by its size, unread.
  fs::resize_file(index, uintmax_t{2} << 30);
  EXPECT_EQ(ReadIndexText(index, text), IndexRead::kNotAnIndex);
  // Just inside the bound it is still read.
  fs::resize_file(index, kMaxIndexBytes);
  EXPECT_EQ(ReadIndexText(index, text), IndexRead::kRead);
  fs::resize_file(index, kMaxIndexBytes + 1);
  EXPECT_EQ(ReadIndexText(index, text), IndexRead::kNotAnIndex);
  fs::remove(index);
  fs::create_directory(index);
  EXPECT_EQ(ReadIndexText(index, text), IndexRead::kNotAnIndex);
  fs::remove(index);
  EXPECT_EQ(ReadIndexText(index, text), IndexRead::kCannotOpen);
}

TEST_F(IndexTest, IndexWithMoreSlicesThanAnyPlanIsRefused) {
  // A well-formed index of a 3 MB file in 10-byte slices: 300 000 requests.
  constexpr int64_t kSize = 3000000;
  const auto tmp = fs::path(options_.target_file_path + ".ravud");
  fs::resize_file(tmp, kSize);
  nlohmann::json slices = nlohmann::json::array();
  for (int64_t i = 0; i < kSize / 10; ++i) {
    slices.push_back({{"begin", i * 10}, {"capacity", 0}, {"end", i * 10 + 9}, {"index", i + 1}});
  }
  json_["slices"] = std::move(slices);
  json_["file_size"] = kSize;
  Save();
  EXPECT_EQ(Load("http://127.0.0.1:1/real.bin", kSize), INVALID_INDEX_FORMAT);
  // The largest index a download can write is read back.
  slices = nlohmann::json::array();
  const int64_t step = kSize / kMaxIndexSlices;
  for (int64_t i = 0; i < kMaxIndexSlices; ++i) {
    const int64_t end = i + 1 == kMaxIndexSlices ? kSize - 1 : (i + 1) * step - 1;
    slices.push_back({{"begin", i * step}, {"capacity", 0}, {"end", end}, {"index", i + 1}});
  }
  json_["slices"] = std::move(slices);
  Save();
  EXPECT_EQ(Load("http://127.0.0.1:1/real.bin", kSize), SUCCESSED);
}

}  // namespace
}  // namespace ravud
