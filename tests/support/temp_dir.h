#pragma once
// Temporary folders for tests. Each test works only inside its own folder and
// points VELMORA_PREFIX at a prefix inside it, so nothing reaches the real home.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A TempDir that is also the process's VELMORA_PREFIX while it lives; the
// previous value is restored afterwards. On Windows, where the machine's
// folders are the real ones, TMP and TEMP point into it as well, so that the
// work folder and the log of parallel test processes never meet.
class TempPrefix : public TempDir {
 public:
  TempPrefix();
  ~TempPrefix();

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool had = false;
  };
  std::vector<Saved> saved_;
};

// Sets an environment variable for this process (UTF-8 value); with
// `overwrite` false an existing value is kept.
void SetEnv(const std::string& name, const std::string& value, bool overwrite = true);
// Removes an environment variable from this process.
void UnsetEnv(const std::string& name);

// Writes a whole file (creating parent folders); reads a whole file ("" when missing).
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace velmora::testing
