#pragma once
// A registry of the test's own while the object lives. On Linux that is a
// fresh prefix, and so a fresh registry database. On Windows the process's
// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT lead to empty
// keys under HKEY_CURRENT_USER\Software\velmora-test-..., deleted afterwards,
// so a test never touches the machine's real keys. (The redirection holds for
// the whole process: system calls that read those hives see the empty ones.)

#include <memory>

namespace velmora::testing {

class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testing
