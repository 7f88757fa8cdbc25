#pragma once
// A second copy of the installer asks the running one to bring its window to
// the front. The request is a counter in a shared block named for the
// machine's installer: the asker adds one, the running copy compares it with
// the value it saw last. Windows can do the same through a named section.

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::platform {

class SharedBlock;

class FrontRequest {
 public:
  // nullptr when the block cannot be opened.
  static std::unique_ptr<FrontRequest> Open(const std::string& name);
  ~FrontRequest();

  // From the second copy: asks the running one to come to the front.
  void Raise();
  // From the running copy: true when a request came in since the last call
  // (or since Open); several requests in between count as one.
  bool TakePending();

 private:
  explicit FrontRequest(std::unique_ptr<SharedBlock> block);
  std::unique_ptr<SharedBlock> block_;
  uint32_t seen_ = 0;
};

}  // namespace velmora::platform
