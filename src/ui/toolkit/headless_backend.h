#pragma once
// The toolkit without a display: the same windows and control trees, a loop
// that runs posted work and a driver's steps, timers that fire only when the
// driver says so. Tests drive the card logic through it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/toolkit/backend.h"

namespace velmora::ui {

class HeadlessBackend : public Backend {
 public:
  struct Timer {
    WindowBase* window;
    Control* control;
    int id;
    int period_ms;
  };

  std::unique_ptr<WindowHost> CreateHost(WindowBase& window, WindowBase* owner) override;
  void Post(std::function<void()> work) override;
  // Answers with the folder the driver set (once), else as a cancel.
  std::optional<std::filesystem::path> PickFolder(WindowBase& owner, const std::filesystem::path& start) override;
  void set_folder_pick(std::optional<std::filesystem::path> folder) { folder_pick_ = std::move(folder); }
  // The folder the last picker was opened in.
  const std::filesystem::path& folder_pick_start() const { return folder_pick_start_; }

  // A step the innermost modal loop runs when no posted work is waiting.
  void Script(std::function<void()> step);
  // Runs every posted piece of work now, on the calling thread.
  void RunPosted();
  // Waits until some work is posted (up to `timeout`) and runs it; false on time-out.
  bool WaitAndRunPosted(std::chrono::milliseconds timeout);

  // The timer a window started on a control, or nullptr.
  const Timer* FindTimer(const Control* control, int id) const;
  // Fires that timer once; false when it is not running.
  bool FireTimer(const Control* control, int id);

  // Open windows, oldest first (the last one is the innermost dialog).
  const std::vector<WindowBase*>& windows() const { return windows_; }
  WindowBase* TopWindow() const { return windows_.empty() ? nullptr : windows_.back(); }
  // Windows opened since the backend was made.
  int windows_opened() const { return windows_opened_; }
  // The class names of the windows brought to the front, in order.
  const std::vector<std::string>& presented() const { return presented_; }

  // A modal loop with nothing to do gives up after this long and closes its
  // window with 0, so a test that forgot a step fails instead of hanging.
  void set_idle_limit(std::chrono::milliseconds limit) { idle_limit_ = limit; }

 private:
  friend class HeadlessHost;
  bool TakeWork(std::function<void()>& out, std::chrono::milliseconds wait);

  std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
  std::deque<std::function<void()>> script_;
  std::vector<Timer> timers_;
  std::vector<WindowBase*> windows_;
  int windows_opened_ = 0;
  std::vector<std::string> presented_;
  std::chrono::milliseconds idle_limit_{10000};
  std::optional<std::filesystem::path> folder_pick_;
  std::filesystem::path folder_pick_start_;
};

}  // namespace velmora::ui
