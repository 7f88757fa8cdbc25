/*
 * Runs windows without a display: nothing is drawn, and timers are only recorded until FireTimer
 * calls them by hand. Each host registers its window with the shared backend and takes it out
 * again on destruction. A modal loop is fed from two queues, posted work and scripted steps, both
 * guarded by one mutex that is released before any item runs, so an item may itself post, script
 * or open a nested modal loop.
 */
#include "ui/toolkit/headless_backend.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "ui/toolkit/window_base.h"

namespace velmora::ui {

class HeadlessHost : public WindowHost {
 public:
  HeadlessHost(HeadlessBackend& backend, WindowBase& window) : backend_(backend), window_(window) {
    backend_.windows_.push_back(&window_);
    ++backend_.windows_opened_;
  }
  // Dropping the window's timers along with the window keeps FireTimer from calling into a
  // destroyed one. The opened count is left alone, so it totals the hosts created, not those still
  // alive.
  ~HeadlessHost() override {
    auto& w = backend_.windows_;
    w.erase(std::remove(w.begin(), w.end(), &window_), w.end());
    auto& t = backend_.timers_;
    t.erase(std::remove_if(t.begin(), t.end(), [&](auto& x) { return x.window == &window_; }), t.end());
  }
  void Show() override {}
  void Resize(Size) override {}
  void Center() override {}
  void Minimize() override {}
  void Present() override { backend_.presented_.push_back(window_.ClassName()); }
  void Invalidate() override {}
  void RunModal() override {
    ended_ = false;
    while (!ended_) {
      std::function<void()> work;
      {
        std::lock_guard lock(backend_.mutex_);
        // Posted work goes first: with two posted items and one scripted step queued, the step
        // runs third, so it sees the effects of both.
        if (!backend_.posted_.empty()) {
          work = std::move(backend_.posted_.front());
          backend_.posted_.pop_front();
        } else if (!backend_.script_.empty()) {
          work = std::move(backend_.script_.front());
          backend_.script_.pop_front();
        }
      }
      // With both queues empty, this waits up to the idle limit. A timeout closes the window with
      // result 0 and leaves the loop, so a forgotten step cannot hang the run.
      if (!work && !backend_.TakeWork(work, backend_.idle_limit_)) {
        std::fprintf(stderr, "headless loop of %s idle, closing it\n", window_.ClassName().c_str());
        window_.Close(0);
        break;
      }
      work();
    }
  }
  void EndModal() override { ended_ = true; }
  void StartTimer(Control* control, int id, int period_ms) override {
    // Stopping first keeps one entry per control and id, so a restart replaces the old period.
    StopTimer(control, id);
    backend_.timers_.push_back({&window_, control, id, period_ms});
  }
  void StopTimer(Control* control, int id) override {
    auto& t = backend_.timers_;
    t.erase(std::remove_if(t.begin(), t.end(), [&](auto& x) { return x.control == control && x.id == id; }),
            t.end());
  }

 private:
  HeadlessBackend& backend_;
  WindowBase& window_;
  bool ended_ = false;
};

std::unique_ptr<WindowHost> HeadlessBackend::CreateHost(WindowBase& window, WindowBase*) {
  return std::make_unique<HeadlessHost>(*this, window);
}

void HeadlessBackend::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  posted_cv_.notify_all();
}

std::optional<std::filesystem::path> HeadlessBackend::PickFolder(WindowBase&, const std::filesystem::path& start) {
  // The prepared answer is used up by one call; the next returns nullopt, the same as a cancelled
  // chooser.
  folder_pick_start_ = start;
  return std::exchange(folder_pick_, std::nullopt);
}

void HeadlessBackend::Script(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(step));
}

bool HeadlessBackend::TakeWork(std::function<void()>& out, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!posted_cv_.wait_for(lock, wait, [&] { return !posted_.empty() || !script_.empty(); })) return false;
  auto& q = posted_.empty() ? script_ : posted_;
  out = std::move(q.front());
  q.pop_front();
  return true;
}

// Also runs work that is posted by the items themselves, and returns only once the queue is found
// empty. Scripted steps stay queued.
void HeadlessBackend::RunPosted() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
  }
}

// The inner scope gives up the lock before RunPosted takes the same non-recursive mutex.
bool HeadlessBackend::WaitAndRunPosted(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    if (!posted_cv_.wait_for(lock, timeout, [&] { return !posted_.empty(); })) return false;
  }
  RunPosted();
  return true;
}

const HeadlessBackend::Timer* HeadlessBackend::FindTimer(const Control* control, int id) const {
  for (auto& t : timers_) {
    if (t.control == control && t.id == id) return &t;
  }
  return nullptr;
}

bool HeadlessBackend::FireTimer(const Control* control, int id) {
  const Timer* t = FindTimer(control, id);
  if (!t) return false;
  // The entry is not read after this call, since the handler may stop or start timers and
  // invalidate the pointer.
  t->window->TimerFired(t->control, t->id);
  return true;
}

}  // namespace velmora::ui
