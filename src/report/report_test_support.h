#pragma once
// Helpers for the reporting tests: the service key, waiting for a condition,
// reading the store and the collector's output.

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/wire/answer.h"
#include "report/wire/session_key.h"
#include "report/wire/test_keys.h"

namespace velmora::report::testing {

// Points the process at the service key pair shared by every test of the
// process (made once, in a temporary folder); call before the first packing,
// since the session key is made once per process.
inline const wire::testing::TestKeyPair& UseSharedServiceKey() {
  const auto& keys = wire::testing::SharedTestKeys();
  velmora::testing::SetEnv("VELMORA_REPORT_PUBLIC_KEY", keys.public_path);
  return keys;
}

// The answer of a service that took the upload, sealed with this process's
// session key: what a fake uploader hands back for a delivered event.
inline std::vector<uint8_t> AcceptedAnswer() {
  wire::ResponsePackage taken;
  taken.message = "ok";
  return wire::BuildAnswerFrame(wire::ProcessSessionKey().key, taken).value();
}

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

inline int64_t QueryInt(const std::filesystem::path& db, const std::string& sql) {
  try {
    SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
    return d.execAndGet(sql).getInt64();
  } catch (const std::exception&) {
    return -1;
  }
}

// Another program holding the store's write lock, as a backup or a scanner
// may: readers go on, writers wait for it.
class StoreLock {
 public:
  explicit StoreLock(const std::filesystem::path& db)
      : db_(db.string(), SQLite::OPEN_READWRITE) {
    db_.setBusyTimeout(10000);  // the store's own writes may hold it a moment
    db_.exec("BEGIN IMMEDIATE");
  }
  ~StoreLock() { Release(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  void Release() {
    if (held_) db_.exec("COMMIT");
    held_ = false;
  }

 private:
  SQLite::Database db_;
  bool held_ = true;
};

// The complete lines only: the collector may be half-way through writing the
// last one (an upload of several events is more than one buffer's worth), and
// that line is read whole on a later call.
inline std::vector<nlohmann::json> ReadJsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    if (end > start) lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace velmora::report::testing
