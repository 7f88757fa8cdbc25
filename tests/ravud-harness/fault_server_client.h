#pragma once
// The hostile development server of one seed (velmora-devserver
// --fault-seed=N), and the harness's questions to it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dev_server.h"

namespace harness {

struct ServerReport {
  int requests = -1;
  int gets = -1;
  int misdeeds = -1;
  int version = -1;
  std::vector<std::string> leaks;  // requests that carried a credential to the other host
};

class FaultServerClient {
 public:
  FaultServerClient(uint64_t seed, const std::filesystem::path& log);

  std::string base() const { return server_.base(); }
  // A new run begins: per-run counts start again and the file may change.
  bool BeginRun(int run);
  // The file as the server serves it now.
  bool Final(std::string& bytes);
  bool Report(ServerReport& report);

 private:
  bool Get(const std::string& path, std::string& body);

  velmora::testing::DevServer server_;
};

}  // namespace harness
