/*
 * Builds the server's addresses and reads its request log back into records. The log is parsed
 * from the start at each call, so a later call sees lines added since.
 */
#include "support/dev_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmora::testing {

std::string DevServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string DevServer::url(const std::string& path) const { return base() + "/" + path; }

std::vector<LoggedRequest> DevServer::requests() const {
  std::vector<LoggedRequest> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    LoggedRequest r;
    fields >> r.method >> r.path >> r.range >> r.status >> r.bytes;
    out.push_back(r);
  }
  return out;
}

std::vector<LoggedRequest> DevServer::requests(const std::string& method, size_t at_least) const {
  for (int i = 0;; ++i) {
    std::vector<LoggedRequest> matching;
    for (auto& r : requests()) {
      if (r.method == method) matching.push_back(r);
    }
    // Gives up after 40 waits of 50 ms, about two seconds, and returns what there is, so callers
    // must check the count themselves.
    if (matching.size() >= at_least || i >= 40) return matching;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace velmora::testing
