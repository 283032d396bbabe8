#pragma once
// The X side of the end-to-end checks: a real X client window that records what it is sent
// (keys as characters and keysyms, buttons, pointer motion), and read-back of the screen
// with XGetImage. Everything runs on its own X connection to the test's private server.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pendrel::e2e {

struct buttonRecord {
  unsigned button = 0;
  bool pressed = false;
  int x = 0;  // root coordinates
  int y = 0;
};

class xProbeWindow {
 public:
  ~xProbeWindow();
  // Opens a connection and a mapped window at (x, y) that holds the keyboard focus.
  bool open(const std::string& display, int x, int y, int width, int height, const char* title = "probe");
  // Reads every waiting event.
  void pump();
  // Pumps until predicate holds or timeoutMs pass; true when it held.
  template <class Predicate>
  bool pumpUntil(Predicate predicate, int timeoutMs);
  void focus();
  void close();

  Display* display() const { return display_; }
  Window window() const { return window_; }

  std::string typed;                 // the characters the key presses made
  std::vector<unsigned long> keys;   // keysyms of every key press, modifiers included
  std::vector<buttonRecord> buttons;
  int lastMotionX = -1;              // root coordinates of the last motion seen
  int lastMotionY = -1;

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// The root window as 0x00RRGGBB pixels, row by row (24-bit TrueColor servers).
std::vector<uint32_t> readScreen(Display* display, int& width, int& height);

// The first window (depth first from the root) whose name is `name`, or 0.
Window findWindowNamed(Display* display, const std::string& name);
// The root coordinates of a window's top-left corner.
bool windowOrigin(Display* display, Window window, int& x, int& y);
// One pixel of a window, 0x00RRGGBB, read from the screen; -1 when it cannot be read.
long windowPixel(Display* display, Window window, int x, int y);

// Where the pointer is, in root coordinates.
bool pointerPosition(Display* display, int& x, int& y);

void sleepMs(int ms);

template <class Predicate>
bool xProbeWindow::pumpUntil(Predicate predicate, int timeoutMs) {
  for (int waited = 0;; waited += 10) {  // pump() takes no time worth counting
    pump();
    if (predicate()) return true;
    if (waited >= timeoutMs) return false;
    sleepMs(10);
  }
}

}  // namespace pendrel::e2e

namespace pendrel::e2e {

// A window whose picture the X server paints by itself (a background pixmap of gradients
// and noise made from seed), so it needs no event handling; managed by the window manager.
Window openPictureWindow(Display* display, int x, int y, int width, int height, unsigned seed);

}  // namespace pendrel::e2e
