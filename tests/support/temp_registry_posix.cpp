#include "support/temp_registry.h"

#include "support/temp_dir.h"

namespace velmora::testing {

struct TempRegistry::State {
  TempPrefix prefix;
};

TempRegistry::TempRegistry() : state_(std::make_unique<State>()) {}
TempRegistry::~TempRegistry() = default;

}  // namespace velmora::testing
