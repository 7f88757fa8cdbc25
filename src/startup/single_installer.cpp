#include "startup/single_installer.h"

#include <fmt/format.h>

#include "platform/prefix.h"
#include "platform/shared_block.h"
#include "ravud/hash/file_md5.h"

namespace velmora {

SingleInstaller::SingleInstaller() : mutex_(std::make_unique<platform::NamedMutex>(LockName())) {}

SingleInstaller::~SingleInstaller() = default;

bool SingleInstaller::Claim() {
  if (!held_) held_ = mutex_->try_lock();
  return held_;
}

std::string SingleInstaller::LockName() {
  // The prefix stands in for the machine, so two prefixes are two machines.
  const std::string machine = platform::PrefixDir().string();
  return fmt::format("VelmoraInstaller-{}", GetBufferMd5(machine.data(), machine.size()).substr(0, 16));
}

}  // namespace velmora
