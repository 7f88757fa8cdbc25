#include "support/temp_registry.h"

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

namespace velmora::testing {

struct TempRegistry::State {
  std::wstring root;  // below HKEY_CURRENT_USER
  HKEY hives[3] = {};
};

namespace {

const HKEY kHives[3] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT};
const wchar_t* const kHiveKeys[3] = {L"HKLM", L"HKCU", L"HKCR"};

}  // namespace

TempRegistry::TempRegistry() : state_(std::make_unique<State>()) {
  std::random_device seed;
  std::mt19937_64 rng(seed() ^ GetCurrentProcessId());
  state_->root = L"Software\\velmora-test-" + std::to_wstring(rng() & 0xFFFFFFFFFFFFull);
  for (int i = 0; i < 3; ++i) {
    const std::wstring key = state_->root + L"\\" + kHiveKeys[i];
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &state_->hives[i], nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot create the test registry key");
  }
  // Redirected only once all three exist: HKEY_CURRENT_USER itself is among them.
  for (int i = 0; i < 3; ++i)
    if (RegOverridePredefKey(kHives[i], state_->hives[i]) != ERROR_SUCCESS)
      throw std::runtime_error("cannot redirect a registry hive");
}

TempRegistry::~TempRegistry() {
  for (int i = 0; i < 3; ++i) {
    RegOverridePredefKey(kHives[i], nullptr);
    if (state_->hives[i]) RegCloseKey(state_->hives[i]);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, state_->root.c_str());
}

}  // namespace velmora::testing
