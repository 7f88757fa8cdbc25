/*
 * Requests travel as a counter in a shared block: raising adds one, and each object remembers the
 * value it last saw, starting with the one found on opening.
 */
#include "platform/front_request.h"

#include <atomic>

#include "platform/shared_block.h"

namespace velmora::platform {
namespace {

std::atomic_ref<uint32_t> Counter(SharedBlock& block) { return std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(block.data())); }

}  // namespace

std::unique_ptr<FrontRequest> FrontRequest::Open(const std::string& name) {
  auto block = SharedBlock::Open(name, sizeof(uint32_t));
  if (!block) return nullptr;
  return std::unique_ptr<FrontRequest>(new FrontRequest(std::move(block)));
}

FrontRequest::FrontRequest(std::unique_ptr<SharedBlock> block) : block_(std::move(block)) {
  seen_ = Counter(*block_).load();
}

FrontRequest::~FrontRequest() = default;

void FrontRequest::Raise() { Counter(*block_).fetch_add(1); }

bool FrontRequest::TakePending() {
  const uint32_t now = Counter(*block_).load();
  if (now == seen_) return false;
  // Keeps the value compared above, not a fresh load, so a request arriving in between still shows
  // on the next call.
  seen_ = now;
  return true;
}

}  // namespace velmora::platform
