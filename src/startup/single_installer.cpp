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

std::string SingleInstaller::ClaimError() const { return held_ ? "" : mutex_->ErrorText(); }

namespace {

// The prefix stands in for the machine, so two prefixes are two machines.
std::string MachineName(const char* stem) {
  const std::string machine = platform::PrefixDir().string();
  return fmt::format("{}-{}", stem, GetBufferMd5(machine.data(), machine.size()).substr(0, 16));
}

}  // namespace

// Global\: one lock for every session of the machine. Without it each session
// (fast user switching, a remote desktop) has its own mutex, and two users
// would install into the same Program Files and HKLM at once.
std::string SingleInstaller::LockName() { return "Global\\" + MachineName("VelmoraInstaller"); }

// Windows keeps mutexes and sections in one namespace: the block needs a name
// of its own. It stays in the session: only a window of the user's own
// session can come to the front for them.
std::string SingleInstaller::FrontRequestName() { return MachineName("VelmoraInstallerFront"); }

}  // namespace velmora
