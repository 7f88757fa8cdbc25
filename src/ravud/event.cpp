/*
 * Keeps a flag under one mutex; set() releases every waiter and stays in force until unset().
 */
#include "ravud/event.h"

#include <chrono>

namespace ravud {

void Event::set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  cv_.notify_all();
}

void Event::unset() {
  std::lock_guard lock(mutex_);
  set_ = false;
  cv_.notify_all();
}

bool Event::isSet() {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::wait(int milliseconds) {
  std::unique_lock lock(mutex_);
  // The predicate ignores spurious wakeups, and a flag already set returns at once.
  cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; });
  return set_;
}

}  // namespace ravud
