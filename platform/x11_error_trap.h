#pragma once
// Xlib reports protocol errors through one process-wide handler whose default ends the
// process. While a trap is alive the handler only records the error, so a refused request
// comes back as a failure. Traps are short and live on the thread that makes the X calls.

#include <X11/Xlib.h>

namespace pendrel {

class x11ErrorTrap {
 public:
  explicit x11ErrorTrap(Display* display) : display_(display) {
    syncIfOutstanding();
    errorCode_ = 0;
    previous_ = XSetErrorHandler(&x11ErrorTrap::record);
  }
  ~x11ErrorTrap() {
    syncIfOutstanding();
    XSetErrorHandler(previous_);
  }
  x11ErrorTrap(const x11ErrorTrap&) = delete;
  x11ErrorTrap& operator=(const x11ErrorTrap&) = delete;

  // Waits for every request sent so far and tells whether any of them failed.
  bool failed() {
    syncIfOutstanding();
    return errorCode_ != 0;
  }
  // The X error code of the failure failed() found, 0 when none.
  int errorCode() const { return errorCode_; }

 private:
  // A round trip only when the server may still owe an answer: once the last request sent is
  // known to be processed, any error it caused has already been read (a trap around a request
  // with a reply then costs that one round trip, not three).
  void syncIfOutstanding() {
    if (XNextRequest(display_) - 1 != LastKnownRequestProcessed(display_)) XSync(display_, False);
  }

  static int record(Display*, XErrorEvent* event) {
    errorCode_ = event->error_code;
    return 0;
  }
  static inline thread_local int errorCode_ = 0;
  Display* display_;
  XErrorHandler previous_;
};

}  // namespace pendrel
