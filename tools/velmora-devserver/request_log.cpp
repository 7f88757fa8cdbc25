/*
 * Writes request lines to standard output or an appended file, one at a time under a mutex so that
 * concurrent requests do not mix their lines.
 */
#include "request_log.h"

bool RequestLog::Open(const std::string& path) {
  if (path.empty() || path == "-") {
    file_ = stdout;
    return true;
  }
  file_ = std::fopen(path.c_str(), "a");
  // Only a file opened here is closed by the destructor; stdout is left open.
  own_ = file_ != nullptr;
  return file_ != nullptr;
}

RequestLog::~RequestLog() {
  if (own_) std::fclose(file_);
}

void RequestLog::Write(const std::string& method, const std::string& path,
                       const std::string& range, int status, int64_t bytes,
                       const std::string* header) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  std::string extra;
  if (header != nullptr) {
    extra = " ";
    if (header->empty()) extra += "-";
    // Escaping spaces keeps the header one field: "a b" becomes "a%20b".
    for (char c : *header) extra += c == ' ' ? std::string("%20") : std::string(1, c);
  }
  std::fprintf(file_, "%s %s %s %d %lld%s\n", method.c_str(), path.c_str(),
               range.empty() ? "-" : range.c_str(), status, static_cast<long long>(bytes),
               extra.c_str());
  std::fflush(file_);
}
