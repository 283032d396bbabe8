/*
 * Reads and changes the active window over an X connection of its own, which open() must set up
 * first; without it the public calls return false. Property reads go through one helper that
 * accepts exactly one 32-bit value of the expected type. The front process is found in two such
 * reads, root to window and window to pid, and its result can later be handed back to
 * bringToFront() to return to that same window.
 */
#include "platform/x11_front_window.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include "platform/x11_error_trap.h"

namespace pendrel {

x11FrontWindow::~x11FrontWindow() { close(); }

bool x11FrontWindow::open(const char* displayName) {
  close();
  display_ = XOpenDisplay(displayName);
  if (!display_) return false;
  // False makes the server create a missing atom, so the names resolve even before a window
  // manager has used them.
  activeWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  wmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
  clientList_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
  return true;
}

void x11FrontWindow::close() {
  if (!display_) return;
  XCloseDisplay(display_);
  display_ = nullptr;
}

bool x11FrontWindow::readWindowProperty(Window window, Atom property, Atom type, unsigned long& value) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  x11ErrorTrap trap(display_);  // the window may be gone
  const int status = XGetWindowProperty(display_, window, property, 0, 1, False, type, &actualType, &format, &count,
                                        &after, &data);
  // Success alone is not enough: Xlib also returns it for a missing property or one of another
  // type, with no items to read.
  const bool found = status == Success && !trap.failed() && actualType == type && format == 32 && count == 1 && data;
  // Xlib hands 32-bit properties over as longs.
  if (found) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return found;
}

bool x11FrontWindow::currentFront(frontProcess& front) {
  if (!display_) return false;
  unsigned long window = 0;
  if (!readWindowProperty(DefaultRootWindow(display_), activeWindow_, XA_WINDOW, window) || window == 0) return false;
  unsigned long pid = 0;
  // A window without a pid counts as failure, and front is still untouched at this point.
  if (!readWindowProperty(window, wmPid_, XA_CARDINAL, pid)) return false;
  front.pid = static_cast<int32_t>(pid);
  front.window = window;
  return true;
}

// Later matches overwrite earlier ones: with owners 40, 77, 40, asking for 40 yields the third
// window. Windows whose pid cannot be read are skipped; 0 means no match.
Window x11FrontWindow::windowOfProcess(int32_t pid) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), clientList_, 0, 4096, False, XA_WINDOW, &actualType,
                         &format, &count, &after, &data) != Success)
    return 0;
  Window found = 0;
  if (actualType == XA_WINDOW && format == 32 && data) {
    const unsigned long* windows = reinterpret_cast<const unsigned long*>(data);
    // The list runs in mapping order: the newest window of the process comes last.
    for (unsigned long i = 0; i < count; ++i) {
      unsigned long owner = 0;
      if (readWindowProperty(windows[i], wmPid_, XA_CARDINAL, owner) && static_cast<int32_t>(owner) == pid)
        found = windows[i];
    }
  }
  if (data) XFree(data);
  return found;
}

bool x11FrontWindow::bringToFront(const frontProcess& which) {
  if (!display_) return false;
  // A known window wins over the pid, since one process may own several.
  const Window window = which.window != 0 ? static_cast<Window>(which.window) : windowOfProcess(which.pid);
  if (window == 0) return false;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = activeWindow_;
  request.xclient.format = 32;
  request.xclient.data.l[0] = 2;  // from a pager-like tool: managers honour it without focus-stealing checks
  request.xclient.data.l[1] = CurrentTime;
  request.xclient.data.l[2] = 0;
  x11ErrorTrap trap(display_);
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  // True means the request raised no X error, not that the manager activated the window.
  return !trap.failed();
}

bool x11FrontWindow::markWindowAsOurs(uint64_t window) {
  if (!display_ || window == 0) return false;
  // Xlib takes format 32 data as longs, even where a long has 64 bits, so the pid is widened
  // first.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  x11ErrorTrap trap(display_);
  XChangeProperty(display_, static_cast<Window>(window), wmPid_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  return !trap.failed();
}

}  // namespace pendrel
