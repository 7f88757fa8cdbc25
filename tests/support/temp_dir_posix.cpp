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
  const char* old = std::getenv("VELMORA_PREFIX");
  saved_.push_back({"VELMORA_PREFIX", old ? old : "", old != nullptr});
  setenv("VELMORA_PREFIX", (path() / "prefix").c_str(), 1);
}

TempPrefix::~TempPrefix() {
  for (const Saved& old : saved_) {
    if (old.had)
      setenv(old.name.c_str(), old.value.c_str(), 1);
    else
      unsetenv(old.name.c_str());
  }
}

void SetEnv(const std::string& name, const std::string& value, bool overwrite) {
  setenv(name.c_str(), value.c_str(), overwrite ? 1 : 0);
}

void UnsetEnv(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace velmora::testing
