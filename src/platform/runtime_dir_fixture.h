#pragma once
// For tests of named mutexes and shared blocks on Linux: XDG_RUNTIME_DIR
// points at the test's own folder for the test's lifetime, so each test's
// lock and block files start empty and go away with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace velmora::platform {

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old, had_old_ = true;
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_old_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  testing::TempDir dir_;
  std::string old_;
  bool had_old_ = false;
};

}  // namespace velmora::platform
