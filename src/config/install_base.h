#pragma once
// The engine's observer and the front-end interface the entry point drives.
// The headless front-end (src/startup/headless_install.h) and the windows
// derive from InstallBase; each front-end owns the engine it creates.

#include <nlohmann/json.hpp>

namespace velmora {

// Receives the engine's notifications: JSON documents whose "state" is
// "download", "install", "complete" or "error".
class IInstallNotify {
 public:
  virtual void OnInstallNotify(const nlohmann::json& doc) = 0;

 protected:
  ~IInstallNotify() = default;
};

class InstallBase : public IInstallNotify {
 public:
  void OnInstallNotify(const nlohmann::json& doc) override = 0;
  // Destroys the front-end and the engine it owns.
  virtual ~InstallBase() = default;
  // Runs the front-end to its end on the calling thread.
  virtual void Begin() = 0;
};

}  // namespace velmora
