#include "support/temp_dir.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <utility>
#include <random>
#include <stdexcept>

namespace velmora::testing {

// A new folder under %TEMP% with a random name; a name that is taken is
// simply drawn again.
TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::random_device seed;
  std::mt19937_64 rng(seed() ^ GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    swprintf(name, 32, L"velmora-test-%012llx",
             static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    std::filesystem::path candidate = std::filesystem::path(base) / name;
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("CreateDirectoryW failed");
}

// The C runtime's copy of the environment is the one std::getenv reads;
// _wputenv_s updates it and the process environment together.
TempPrefix::TempPrefix() {
  const std::filesystem::path temp = path() / "Temp";  // named as a profile's
  std::filesystem::create_directories(temp);
  const std::pair<const wchar_t*, std::filesystem::path> values[] = {
      {L"VELMORA_PREFIX", path() / "prefix"}, {L"TMP", temp}, {L"TEMP", temp}};
  for (const auto& [name, value] : values) {
    const std::string narrow(name, name + wcslen(name));
    const char* old = std::getenv(narrow.c_str());
    saved_.push_back({narrow, old ? old : "", old != nullptr});
    _wputenv_s(name, value.c_str());
  }
}

// An empty value removes the variable.
TempPrefix::~TempPrefix() {
  for (const Saved& old : saved_) _putenv_s(old.name.c_str(), old.had ? old.value.c_str() : "");
}

void SetEnv(const std::string& name, const std::string& value, bool overwrite) {
  if (!overwrite && std::getenv(name.c_str())) return;
  _putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable on Windows.
void UnsetEnv(const std::string& name) { _putenv_s(name.c_str(), ""); }

}  // namespace velmora::testing
