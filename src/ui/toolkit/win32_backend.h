#pragma once
// The toolkit on Windows: each window is a layered popup window (per-pixel
// alpha, so the skin's drop shadow falls on whatever lies behind it) whose
// picture is drawn with GDI+ and handed over whole with UpdateLayeredWindow.
// The thread's message loop is the loop; modal windows run nested loops with
// their owner disabled; work from other threads arrives as a message to a
// hidden message-only window.

#ifndef NOMINMAX
#define NOMINMAX  // as GDI+ (painter_gdiplus.h) wants the Windows headers read
#endif
#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>

#include "ui/toolkit/backend.h"

namespace velmora::ui {

class GdiplusSession;
class GdiplusImageCache;

class Win32Backend : public Backend {
 public:
  // Call on the thread that runs the windows: the posted work is delivered there.
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  std::unique_ptr<WindowHost> CreateHost(WindowBase& window, WindowBase* owner) override;
  void Post(std::function<void()> work) override;
  std::optional<std::filesystem::path> PickFolder(WindowBase& owner, const std::filesystem::path& start) override;

  // The top-level window of a window opened on this backend (nullptr when none).
  static HWND WindowOf(const WindowBase& window);

 private:
  static LRESULT CALLBACK MessageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void RunPosted();
  // The skin's pictures, decoded once for all windows.
  GdiplusImageCache& Images();

  std::unique_ptr<GdiplusSession> gdiplus_;  // first in, last out: the pictures need it
  std::unique_ptr<GdiplusImageCache> images_;
  HWND messages_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  bool wake_sent_ = false;  // a wake-up message is on its way
};

}  // namespace velmora::ui
