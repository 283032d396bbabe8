#pragma once
// The front application on X11, by the window manager's EWMH properties: the root window's
// _NET_ACTIVE_WINDOW names the active window, its _NET_WM_PID the process; a
// _NET_ACTIVE_WINDOW request asks the manager to activate another window.

#include <X11/Xlib.h>

#include "platform/front_window.h"

namespace pendrel {

class x11FrontWindow final : public frontWindowService {
 public:
  x11FrontWindow() = default;
  ~x11FrontWindow() override;
  x11FrontWindow(const x11FrontWindow&) = delete;
  x11FrontWindow& operator=(const x11FrontWindow&) = delete;

  bool open(const char* displayName = nullptr);
  void close();

  bool currentFront(frontProcess& front) override;
  bool bringToFront(const frontProcess& which) override;

  // Sets _NET_WM_PID of a window of this process, for toolkits that leave it unset, so the
  // window counts as ours.
  bool markWindowAsOurs(uint64_t window);

 private:
  bool readWindowProperty(Window window, Atom property, Atom type, unsigned long& value);
  Window windowOfProcess(int32_t pid);

  Display* display_ = nullptr;
  Atom activeWindow_ = 0;
  Atom wmPid_ = 0;
  Atom clientList_ = 0;
};

}  // namespace pendrel
