#pragma once
// The Win32 side of the accessible model: the window answers WM_GETOBJECT
// for its client area with an MSAA IAccessible (which UI Automation bridges)
// whose simple children are the controls the model lists, numbered 1..n in
// reading order, and raises WinEvents for what changed between two looks.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <vector>

#include "ui/toolkit/accessible.h"

namespace velmora::ui {

class WindowBase;
class WindowAccessible;

class MsaaBridge {
 public:
  // `client_origin` tells where the client area's top-left is on the screen.
  MsaaBridge(WindowBase& window, HWND hwnd, std::function<POINT()> client_origin);
  ~MsaaBridge();
  MsaaBridge(const MsaaBridge&) = delete;
  MsaaBridge& operator=(const MsaaBridge&) = delete;

  // The answer to WM_GETOBJECT; 0 for what this window does not provide.
  LRESULT OnGetObject(WPARAM wp, LPARAM lp);
  // After the window was drawn again: the events for what changed since.
  void Refresh();

 private:
  WindowBase& window_;
  HWND hwnd_;
  std::function<POINT()> client_origin_;
  WindowAccessible* object_ = nullptr;  // made when first asked for
  std::vector<AccessibleNode> last_;
};

}  // namespace velmora::ui
