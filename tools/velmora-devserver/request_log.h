#pragma once
// One line per request: METHOD PATH RANGE STATUS BYTES, so tests can count
// what was fetched. RANGE is "-" when the request had none.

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
             int status, int64_t bytes);

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
  bool own_ = false;
};
