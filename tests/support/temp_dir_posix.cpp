#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

namespace velmora::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velmora-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempPrefix::TempPrefix() {
  if (const char* old = std::getenv("VELMORA_PREFIX")) {
    old_value_ = old;
    had_old_ = true;
  }
  setenv("VELMORA_PREFIX", (path() / "prefix").c_str(), 1);
}

TempPrefix::~TempPrefix() {
  if (had_old_)
    setenv("VELMORA_PREFIX", old_value_.c_str(), 1);
  else
    unsetenv("VELMORA_PREFIX");
}

void SetEnv(const std::string& name, const std::string& value, bool overwrite) {
  setenv(name.c_str(), value.c_str(), overwrite ? 1 : 0);
}

}  // namespace velmora::testing
