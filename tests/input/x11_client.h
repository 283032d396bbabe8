#pragma once
// A small X client for the X11 tests: one window over the whole screen that takes the
// keyboard focus and keeps every key, button and motion event it receives.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <functional>
#include <string>
#include <vector>

namespace pendrel::inputtest {

class x11Client {
 public:
  ~x11Client() {
    if (display_) XCloseDisplay(display_);
  }

  bool open(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    if (!waitFor([](const XEvent& e) { return e.type == MapNotify; }, 5000)) return false;
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    clear();
    return true;
  }

  // Reads events until one satisfies done or timeoutMs passes; every event read is kept,
  // and one read before counts too.
  bool waitFor(const std::function<bool(const XEvent&)>& done, int timeoutMs) {
    for (const XEvent& event : events_)
      if (done(event)) return true;
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        if (event.type == KeyPress) noteTyped(event);
        events_.push_back(event);
        if (done(event)) return true;
      }
      pollfd ready{ConnectionNumber(display_), POLLIN, 0};
      poll(&ready, 1, 20);
    }
    return false;
  }

  bool waitForEventCount(int type, size_t count, int timeoutMs) {
    return waitFor([&](const XEvent&) { return eventsOf(type).size() >= count; }, timeoutMs);
  }

  std::vector<XEvent> eventsOf(int type) const {
    std::vector<XEvent> found;
    for (const XEvent& event : events_)
      if (event.type == type) found.push_back(event);
    return found;
  }

  // The keysym and text of every key press that is not a modifier.
  struct typed {
    KeySym keysym;
    std::string text;
    unsigned int state;
  };
  const std::vector<typed>& typedKeys() const { return typed_; }

  void clear() {
    events_.clear();
    typed_.clear();
  }
  Display* display() const { return display_; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  // Looked up as the event is read: the mapping may change again right after it.
  void noteTyped(XEvent event) {
    char text[16] = {};
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr);
    if (IsModifierKey(keysym)) return;
    typed_.push_back({keysym, std::string(text, static_cast<size_t>(length > 0 ? length : 0)), event.xkey.state});
  }

  std::vector<XEvent> events_;
  std::vector<typed> typed_;
};

}  // namespace pendrel::inputtest
