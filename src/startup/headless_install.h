#pragma once
// The headless front-end (install mode 2, "/S"): no window; Begin runs the
// engine on the calling thread unless the product is already installed.

#include <memory>

#include "config/install_base.h"

namespace velmora {
namespace engine {
class Install;
}

class HeadlessInstall : public InstallBase {
 public:
  HeadlessInstall();
  ~HeadlessInstall() override;

  void OnInstallNotify(const nlohmann::json& doc) override;
  void Begin() override;

 private:
  std::unique_ptr<engine::Install> install_;  // empty until Begin creates it
};

}  // namespace velmora
