#pragma once
// What the hostile file server (fault_server.h) shares between its
// connections, and one parsed request.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "request_log.h"

struct FaultRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case

  std::string Header(const std::string& lower_name) const {
    auto found = headers.find(lower_name);
    return found == headers.end() ? std::string() : found->second;
  }
};

struct FaultState {
  FaultPlan plan;
  RequestLog* log = nullptr;
  int other_port = 0;

  std::mutex mutex;
  std::shared_ptr<const std::string> file;
  int version = 1;
  int run = 1;
  bool mid_change_done = false;
  bool run_change_done = false;
  int requests = 0;
  int gets = 0;
  int misdeeds = 0;
  std::map<std::string, int> occurrences;
  std::vector<std::string> leaks;
};

// Sends all of `data`; false when the peer is gone.
bool FaultSend(int fd, const char* data, size_t size);
inline bool FaultSend(int fd, const std::string& data) { return FaultSend(fd, data.data(), data.size()); }

// Answers one request for /f; false when the connection is to be closed.
bool AnswerFile(int fd, const FaultRequest& request, FaultState& state, bool other_host);
