#pragma once
// Helpers for the reporting tests: a fresh service key pair, waiting for a
// condition, reading the store and the collector's output.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::report::testing {

struct KeyPair {
  std::filesystem::path public_pem;
  std::filesystem::path private_pem;
};

// A fresh 1024-bit RSA key pair written into `dir`; none is ever committed.
inline KeyPair MakeServiceKeyPair(const std::filesystem::path& dir) {
  KeyPair pair{dir / "service_public.pem", dir / "service_private.pem"};
  EVP_PKEY* key = EVP_RSA_gen(1024);
  if (!key) return {};
  if (FILE* f = std::fopen(pair.public_pem.c_str(), "wb")) {
    PEM_write_PUBKEY(f, key);
    std::fclose(f);
  }
  if (FILE* f = std::fopen(pair.private_pem.c_str(), "wb")) {
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
  EVP_PKEY_free(key);
  return pair;
}

// Points the process at a fresh service key; must run before the first packing.
inline KeyPair UseFreshServiceKey(const std::filesystem::path& dir) {
  KeyPair pair = MakeServiceKeyPair(dir);
  setenv("VELMORA_REPORT_PUBLIC_KEY", pair.public_pem.c_str(), 1);
  return pair;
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

inline std::vector<nlohmann::json> ReadJsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

}  // namespace velmora::report::testing
