#pragma once
// Runs an engine's pipeline on a detached worker thread. The worker shares
// ownership of the engine, so a window that closes (and drops its own
// reference) while the pipeline still runs never leaves the worker with a
// destroyed engine.

#include <memory>

#include "engine/install.h"

namespace velmora::engine {

// False when the thread could not be started (the engine then did not run).
bool StartInstallThread(std::shared_ptr<Install> engine);

}  // namespace velmora::engine
