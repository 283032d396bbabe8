/*
 * Sets or clears the urgency flag in a window's WM_HINTS over the connection open() makes.
 * requestAttention() reads the hints, changes that one bit and writes them back, so the other
 * hints survive, and leaves 0, an X error code or a negative code of its own in lastError_.
 */
#include "platform/x11_attention.h"

#include <X11/Xutil.h>

#include "platform/x11_error_trap.h"

namespace pendrel {

namespace {
// Errors of our own, beside the X protocol's error codes.
constexpr int32_t noDisplayError = -1;
constexpr int32_t noWindowError = -2;
}  // namespace

x11Attention::~x11Attention() { close(); }

bool x11Attention::open(const char* displayName) {
  close();
  display_ = XOpenDisplay(displayName);
  return display_ != nullptr;
}

void x11Attention::close() {
  if (!display_) return;
  XCloseDisplay(display_);
  display_ = nullptr;
}

bool x11Attention::requestAttention(uint64_t window, bool on) {
  if (!display_) {
    lastError_ = noDisplayError;
    return false;
  }
  if (window == 0) {
    lastError_ = noWindowError;
    return false;
  }
  x11ErrorTrap trap(display_);  // the window may be gone
  XWMHints* hints = XGetWMHints(display_, window);
  // Used when the window has no hints yet; only a block Xlib returned goes to XFree.
  XWMHints fresh{};
  XWMHints* use = hints ? hints : &fresh;
  if (on)
    use->flags |= XUrgencyHint;
  else
    use->flags &= ~XUrgencyHint;
  XSetWMHints(display_, window, use);
  if (hints) XFree(hints);
  if (trap.failed()) {
    lastError_ = trap.errorCode();
    return false;
  }
  lastError_ = 0;
  return true;
}

}  // namespace pendrel
