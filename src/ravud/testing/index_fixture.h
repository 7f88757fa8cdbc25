/*
 * Writes a real index through one manager, keeps its JSON in memory for a test to edit, and reads
 * the result back through a second manager. A test changes json_, calls Save to put it on disk,
 * then Load to see what the manager makes of it.
 */
#pragma once
// Test helper: a saved index for a 10-byte file in three slices, then one
// change to it.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ravud/slice_manager.h"
#include "support/temp_dir.h"

namespace ravud::testing {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

class IndexTest : public ::testing::Test {
 public:
  void SetUp() override {
    options_.target_file_path = (dir_ / "t.bin").string();
    options_.url = "http://127.0.0.1:1/t.bin";
    options_.slice_policy = FIXED_COUNT;
    options_.slice_policy_value = 3;
    auto manager = SliceManager::Create(&options_, "http://127.0.0.1:1/real.bin");
    manager->setFileInfo(10, "abc");
    ASSERT_EQ(manager->makeSlices(true), SUCCESSED);
    ASSERT_TRUE(manager->flushIndexFile());
    index_path_ = manager->indexPath();
    manager->slices().clear();
    const std::string text = ReadFile(index_path_);
    // The tag stands before the JSON and is no part of it, so it is cut off here and put back by
    // Save.
    ASSERT_EQ(text.substr(0, kIndexTagLength), kIndexTag);
    json_ = nlohmann::json::parse(text.substr(kIndexTagLength));
  }

  void TearDown() override {
    if (manager_) manager_->slices().clear();
  }

  void Save() { WriteFile(index_path_, std::string(kIndexTag) + json_.dump()); }

  // The defaults equal what SetUp saved, so a test passes a different value only for the mismatch
  // it wants.
  Result Load(const std::string& redirect = "http://127.0.0.1:1/real.bin", int64_t size = 10,
              const std::string& md5 = "abc") {
    TearDown();
    manager_ = SliceManager::Create(&options_, redirect);
    return manager_->loadExistSlice(size, md5);
  }

  TempDir dir_;
  Options options_;
  std::string index_path_;
  nlohmann::json json_;
  std::shared_ptr<SliceManager> manager_;
};

}  // namespace ravud::testing
