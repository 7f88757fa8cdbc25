#pragma once
// Test fixture: the toolkit on the headless backend with the real skin, inside
// a temporary prefix. Used by the ui tests only.

#include <gtest/gtest.h>

#include <memory>

#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "ui/skin_archive.h"
#include "ui/toolkit/headless_backend.h"
#include "ui/toolkit/toolkit.h"

namespace velmora::ui::testing {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<HeadlessBackend>();
    backend->set_idle_limit(std::chrono::milliseconds(3000));
    host_ = backend.get();
    Toolkit::Get().SetBackend(std::move(backend));
    ASSERT_TRUE(RegisterSkinArchive());
  }
  void TearDown() override { Toolkit::Get().SetBackend(nullptr); }

  velmora::testing::TempPrefix prefix_;
  velmora::testing::TempRegistry registry_;  // the old client's keys and the product's, per test
  HeadlessBackend* host_ = nullptr;
};

}  // namespace velmora::ui::testing
