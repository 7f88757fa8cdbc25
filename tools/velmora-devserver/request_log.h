#pragma once
// One line per request: METHOD PATH RANGE STATUS BYTES [HEADER], so tests can
// count what was fetched. RANGE is "-" when the request had none; HEADER is
// the value of the header chosen with --log-header (spaces as "%20", "-" when
// absent), written only when that flag is given.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class RequestLog {
 public:
  // "" or "-" writes to stdout; anything else is a file, appended to.
  bool Open(const std::string& path);
  ~RequestLog();
  void Write(const std::string& method, const std::string& path, const std::string& range,
             int status, int64_t bytes, const std::string* header = nullptr);

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
  bool own_ = false;
};
