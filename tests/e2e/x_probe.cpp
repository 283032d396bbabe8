/*
 * Gives tests an X window that records the input reaching it, functions that read screens, windows
 * and the pointer back from the server, and a window with a repeatable picture. open creates, maps
 * and focuses the recording window; after that, pump has to be called to move waiting events into
 * the record. A non-null display_ marks the probe as open, and close clears it. The free functions
 * that take a Display work on a connection the caller owns.
 */
#include "tests/e2e/x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pendrel::e2e {

void sleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

xProbeWindow::~xProbeWindow() { close(); }

// Returns false when the display can't be opened or the window isn't mapped within about five
// seconds. In the second case display_ stays set, so close still releases the window and the
// connection.
bool xProbeWindow::open(const std::string& display, int x, int y, int width, int height, const char* title) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) return false;
  const int screen = DefaultScreen(display_);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display_, screen);
  attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask |
                          ExposureMask | FocusChangeMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(display_, window_, title);
  // Like any desktop application: its process is known, so a host that brings another
  // program forward can put this one back in front afterwards.
  const long pid = getpid();
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the type of
  // pid.
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // Ask the window manager to keep the requested place.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(display_, window_, &hints);
  XMapRaised(display_, window_);
  bool mapped = false;
  for (int waited = 0; waited < 5000 && !mapped; waited += 10) {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      // Other events read here are dropped, so input that arrives before the mapping never reaches
      // the record.
      mapped |= event.type == MapNotify;
    }
    if (!mapped) sleepMs(10);
  }
  if (!mapped) return false;
  focus();
  return true;
}

void xProbeWindow::focus() {
  // Asked of the window manager, as a pager would, so that it also counts as the active window.
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = window_;
  activate.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  activate.xclient.format = 32;
  activate.xclient.data.l[0] = 2;
  activate.xclient.data.l[1] = CurrentTime;
  // The message goes to the root window with these masks because that is where a window manager
  // listens for such requests.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &activate);
  XRaiseWindow(display_, window_);
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  // Makes the server take the requests before the pause starts; without it they could still sit in
  // Xlib's buffer.
  XSync(display_, False);
  sleepMs(100);  // the window manager acts on it in its own time
}

void xProbeWindow::pump() {
  if (!display_) return;
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case KeyPress: {
        char text[16];
        KeySym keysym = 0;
        const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        keys.push_back(keysym);
        // The text has no terminating zero, so the length decides. A key such as Shift yields
        // length 0 and adds to keys alone.
        typed.append(text, static_cast<size_t>(length));
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        buttons.push_back({event.xbutton.button, event.type == ButtonPress, event.xbutton.x_root, event.xbutton.y_root});
        break;
      case MotionNotify:
        lastMotionX = event.xmotion.x_root;
        lastMotionY = event.xmotion.y_root;
        break;
      default:
        break;
    }
  }
}

void xProbeWindow::close() {
  if (!display_) return;
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
  display_ = nullptr;
}

// Returns the pixels row by row, the layout comparePicture reads: on a screen 1024 wide, the point
// 10,2 is at index 2058. The result is empty when the image can't be read, though width and height
// are set by then.
std::vector<uint32_t> readScreen(Display* display, int& width, int& height) {
  // The size as it is now: the connection's own record keeps the size it was opened with.
  Window root;
  int x, y;
  unsigned rootWidth = 0, rootHeight = 0, border, depth;
  XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &rootWidth, &rootHeight, &border, &depth);
  width = static_cast<int>(rootWidth);
  height = static_cast<int>(rootHeight);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  XImage* image = XGetImage(display, root, 0, 0, rootWidth, rootHeight, AllPlanes, ZPixmap);
  if (!image) return {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixels;
}

namespace {

// Tests the parent first, then goes depth first through its children and stops at the first match.
// Unviewable windows match too, so a caller that needs a shown one must check the map state
// itself.
Window findNamedBelow(Display* display, Window parent, const std::string& name) {
  char* windowName = nullptr;
  if (XFetchName(display, parent, &windowName) && windowName) {
    const bool match = name == windowName;
    XFree(windowName);
    if (match) return parent;
  }
  Window root, grandParent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &grandParent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = findNamedBelow(display, children[i], name);
  if (children) XFree(children);
  return found;
}

}  // namespace

Window findWindowNamed(Display* display, const std::string& name) {
  return findNamedBelow(display, DefaultRootWindow(display), name);
}

bool windowOrigin(Display* display, Window window, int& x, int& y) {
  Window child;
  return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

long windowPixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  // A colour is at most 0xFFFFFF after the mask below, so -1 can't be mistaken for one.
  if (!image) return -1;
  const long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
}

bool pointerPosition(Display* display, int& x, int& y) {
  Window root, child;
  int windowX, windowY;
  unsigned mask;
  return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
}

}  // namespace pendrel::e2e

namespace pendrel::e2e {

Window openPictureWindow(Display* display, int x, int y, int width, int height, unsigned seed) {
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Pixmap picture = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                               nullptr, width, height, 32, 0);
  // XDestroyImage frees this buffer together with the image, so it must come from malloc.
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * height));
  // The same seed and size give the same picture. Seed 0 starts at state 1; the first pixel's
  // noise is then 6, which makes its blue 48 in the upper half.
  unsigned state = seed * 2654435761u + 1;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      state = state * 1103515245u + 12345u;
      const unsigned noise = (state >> 16) & 0x1F;
      // The seed shifts the ramp and the mask wraps it: column 100 of 200 gives 127, so seed 1
      // makes 167 and seed 4 makes 31.
      const unsigned red = (column * 255 / width + seed * 40) & 0xFF;
      const unsigned green = (row * 255 / height) & 0xFF;
      const unsigned blue = (row < height / 2 ? noise * 8 : (column + row) & 0xFF);
      XPutPixel(image, column, row, red << 16 | green << 8 | blue);
    }
  GC gc = XCreateGC(display, picture, 0, nullptr);
  XPutImage(display, picture, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(display, gc);
  XDestroyImage(image);
  XSetWindowAttributes attributes{};
  // The server paints a background pixmap by itself on exposure, so the picture shows without any
  // event handling.
  attributes.background_pixmap = picture;
  const Window window = XCreateWindow(display, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixmap, &attributes);
  XFreePixmap(display, picture);  // the window keeps its own reference
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(display, window, &hints);
  XStoreName(display, window, "picture");
  XMapRaised(display, window);
  // The server has handled the requests once this returns, but a window manager may still map the
  // window later.
  XSync(display, False);
  return window;
}

}  // namespace pendrel::e2e
