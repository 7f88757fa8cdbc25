/*
 * Moves the caller's reference into a detached thread's closure, and reports a null engine or
 * failed thread start as false.
 */
#include "engine/install_thread.h"

#include <system_error>
#include <thread>

namespace velmora::engine {

bool StartInstallThread(std::shared_ptr<Install> engine) {
  if (!engine) return false;
  try {
    std::thread([engine = std::move(engine)] { engine->InstallMain(); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace velmora::engine
