#pragma once
// The two faces of the downloader the harness drives: the library in this
// process, and the ravud-get program.

#include <filesystem>
#include <memory>
#include <string>

#include "client_setup.h"

namespace ravud {
class Ravud;
}

namespace harness {

struct RunRequest {
  std::string url;
  std::filesystem::path target;
  ClientSetup setup;
  int hash_type = -1;  // ravud::HashType; -1 for none
  std::string hash_hex;
  std::string authorization;  // header value; empty for none
  int stop_after_ms = -1;  // the library stops, the program is killed (as by a crash)
  double give_up_seconds = 60;  // a run still going after this long has hung
  bool verbose = false;
};

struct RunOutcome {
  int result = -1;     // the Result, or the program's exit code
  bool hung = false;   // still running when given up on
  bool stuck = false;  // the library: not even a stop ended it
  bool killed = false;  // the program, on purpose (stop_after_ms)
  double seconds = 0;
};

class Downloader {
 public:
  virtual ~Downloader() = default;
  virtual const char* name() const = 0;
  virtual RunOutcome Run(const RunRequest& request) = 0;
};

// One Ravud object, reused for every run of a seed as the installer reuses it.
class LibraryDownloader : public Downloader {
 public:
  LibraryDownloader();
  ~LibraryDownloader() override;
  const char* name() const override { return "library"; }
  RunOutcome Run(const RunRequest& request) override;
  // After a stuck run the object cannot be destroyed (it would wait for ever).
  void Abandon();

 private:
  std::unique_ptr<ravud::Ravud> ravud_;
};

class ProgramDownloader : public Downloader {
 public:
  explicit ProgramDownloader(std::string program) : program_(std::move(program)) {}
  const char* name() const override { return "program"; }
  RunOutcome Run(const RunRequest& request) override;

 private:
  std::string program_;
};

}  // namespace harness
