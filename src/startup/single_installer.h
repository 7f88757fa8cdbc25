#pragma once
// One installer at a time on a machine: a second copy would empty the first
// one's working folder under its download. The lock is held by the process
// for as long as the object lives and is dropped by the system if the
// process dies.

#include <memory>
#include <string>

namespace velmora::platform {
class NamedMutex;
}

namespace velmora {

class SingleInstaller {
 public:
  SingleInstaller();
  ~SingleInstaller();
  SingleInstaller(const SingleInstaller&) = delete;
  SingleInstaller& operator=(const SingleInstaller&) = delete;

  // True when this process now holds the machine's installer lock (or
  // already held it); false when another installer holds it.
  bool Claim();
  // After a failed Claim: "" when another installer holds the lock, else
  // why the lock could not be made (for the log: that is not another
  // installer running).
  std::string ClaimError() const;

  // The lock's name: one per machine, across its users' sessions (Linux:
  // per prefix).
  static std::string LockName();
  // The channel through which a copy that lost the claim asks the running one
  // to bring its window to the front; one per machine and session.
  static std::string FrontRequestName();

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
  bool held_ = false;
};

}  // namespace velmora
