#pragma once
// A boolean flag that threads can wait on.

#include <condition_variable>
#include <mutex>

namespace ravud {

class Event {
 public:
  explicit Event(bool signalled = false) : set_(signalled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void unset();
  bool isSet();
  // Blocks until the flag is true or `milliseconds` have passed; returns the flag.
  bool wait(int milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace ravud
