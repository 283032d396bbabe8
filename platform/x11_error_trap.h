#pragma once
// Xlib reports protocol errors through one process-wide handler whose default ends the
// process. While a trap is alive the handler only records the error, so a refused request
// comes back as a failure. Traps are short and live on the thread that makes the X calls.

#include <X11/Xlib.h>

namespace pendrel {

class x11ErrorTrap {
 public:
  explicit x11ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    errorCode_ = 0;
    previous_ = XSetErrorHandler(&x11ErrorTrap::record);
  }
  ~x11ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  x11ErrorTrap(const x11ErrorTrap&) = delete;
  x11ErrorTrap& operator=(const x11ErrorTrap&) = delete;

  // Waits for every request sent so far and tells whether any of them failed.
  bool failed() {
    XSync(display_, False);
    return errorCode_ != 0;
  }

 private:
  static int record(Display*, XErrorEvent* event) {
    errorCode_ = event->error_code;
    return 0;
  }
  static inline thread_local int errorCode_ = 0;
  Display* display_;
  XErrorHandler previous_;
};

}  // namespace pendrel
