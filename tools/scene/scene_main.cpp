// pendrel-scene: covers the X screen with a deterministic desktop picture and changes it on
// command, so that benchmarks and end-to-end checks see the same pixels on every machine. It
// keeps itself above every other window.
//
// Commands, one per line on standard input, or from the file (a FIFO) named as the only
// argument:
//   full N    paint the whole picture for variant N (a full-screen change)
//   patch N   paint a 164 x 164 patch for variant N (one section's change)
//   scroll N  scroll a 600 x 400 text area of the first page up by one line and write line N
//             at its bottom, as a terminal or an editor does
//   quit
// After the start-up picture and after every command the X server holds the new pixels; the
// program then prints "ready T" or "done T X Y W H" with T the CLOCK_MONOTONIC time in
// nanoseconds at which the server confirmed the drawing, and the changed area.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/scene/scene_picture.h"

namespace {

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int lowestBit(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

int bitCount(unsigned long mask) {
  int bits = 0;
  for (; mask; mask >>= 1) bits += mask & 1;
  return bits;
}

// Everything the program holds of the X side, in one place.
struct sceneWindow {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;
  Visual* visual = nullptr;
  int depth = 0;

  bool open();
  void show(const pendrel::scenePicture& picture, const pendrel::sceneRectangle& area, bool withText);
  // Returns the area that changed.
  pendrel::sceneRectangle scroll(const pendrel::scenePicture& picture, unsigned line);
  void close();
};

bool sceneWindow::open() {
  display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "pendrel-scene: cannot open the X display\n");
    return false;
  }
  const int screen = DefaultScreen(display);
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  if (visual->c_class != TrueColor) {
    std::fprintf(stderr, "pendrel-scene: needs a TrueColor display\n");
    return false;
  }
  font = XLoadQueryFont(display, "fixed");
  if (!font) {
    std::fprintf(stderr, "pendrel-scene: the X server has no \"fixed\" font\n");
    return false;
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no frame, no placement: the picture starts at 0, 0
  attributes.event_mask = ExposureMask | StructureNotifyMask | VisibilityChangeMask;
  window = XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                         DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect | CWEventMask, &attributes);
  gc = XCreateGC(display, window, 0, nullptr);
  XSetFont(display, gc, font->fid);
  XSetForeground(display, gc, BlackPixel(display, screen));
  XMapRaised(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  return true;
}

void sceneWindow::show(const pendrel::scenePicture& picture, const pendrel::sceneRectangle& area, bool withText) {
  XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, area.width, area.height, 32, 0);
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * area.height));
  const int channelShift[3] = {lowestBit(visual->red_mask), lowestBit(visual->green_mask), lowestBit(visual->blue_mask)};
  const int channelBits[3] = {bitCount(visual->red_mask), bitCount(visual->green_mask), bitCount(visual->blue_mask)};
  const bool direct = visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                      image->bits_per_pixel == 32;
  const auto& pixels = picture.pixels();
  for (int y = 0; y < area.height; ++y) {
    const uint32_t* row = pixels.data() + static_cast<size_t>(area.y + y) * picture.width() + area.x;
    if (direct) {
      std::memcpy(image->data + static_cast<size_t>(y) * image->bytes_per_line, row, static_cast<size_t>(area.width) * 4);
      continue;
    }
    for (int x = 0; x < area.width; ++x) {
      unsigned long value = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const unsigned long component = (row[x] >> (16 - 8 * channel)) & 0xFF;
        value |= (component >> (8 - channelBits[channel])) << channelShift[channel];
      }
      XPutPixel(image, x, y, value);
    }
  }
  XPutImage(display, window, gc, image, 0, 0, area.x, area.y, area.width, area.height);
  XDestroyImage(image);
  if (withText)
    for (const auto& line : picture.texts())
      XDrawString(display, window, gc, line.x, line.y, line.text.c_str(), static_cast<int>(line.text.size()));
  XSync(display, False);
}

pendrel::sceneRectangle sceneWindow::scroll(const pendrel::scenePicture& picture, unsigned line) {
  constexpr int lineHeight = 15;  // as the pages' own lines
  const pendrel::sceneRectangle& page = picture.pages().front();
  // Inside the page, below its title bar, as large as the page allows.
  const pendrel::sceneRectangle area{page.x + 6, page.y + 28, std::min(600, page.width - 12),
                                     std::min(400, page.height - 34)};
  // The server copies the text up, as a terminal's scroll does, then the new line is drawn.
  XCopyArea(display, window, window, gc, area.x, area.y + lineHeight, area.width, area.height - lineHeight, area.x,
            area.y);
  const int screen = DefaultScreen(display);
  XSetForeground(display, gc, WhitePixel(display, screen));
  XFillRectangle(display, window, gc, area.x, area.y + area.height - lineHeight, area.width, lineHeight);
  XSetForeground(display, gc, BlackPixel(display, screen));
  char text[120];
  std::snprintf(text, sizeof text, "%05u  scrolled text: the quick brown fox %u jumps over the lazy dog %u", line,
                line * 7919u % 10007u, line * 104729u % 65521u);
  XDrawString(display, window, gc, area.x + 2, area.y + area.height - 3, text, static_cast<int>(std::strlen(text)));
  XSync(display, False);
  return area;
}

void sceneWindow::close() {
  if (!display) return;
  if (font) XFreeFont(display, font);
  if (gc) XFreeGC(display, gc);
  if (window) XDestroyWindow(display, window);
  XCloseDisplay(display);
  display = nullptr;
}

// Stays above every other window, as a full-screen program does: a window the host opens or
// changes (its alert lines) would otherwise change the picture behind a measurement's back.
// Redraws what another window uncovered; the picture itself has not changed.
void repaintExposed(sceneWindow& scene, const pendrel::scenePicture& picture) {
  bool exposed = false, covered = false;
  while (XPending(scene.display)) {
    XEvent event;
    XNextEvent(scene.display, &event);
    exposed |= event.type == Expose;
    if (event.type == VisibilityNotify) covered = event.xvisibility.state != VisibilityUnobscured;
  }
  if (covered) {
    XRaiseWindow(scene.display, scene.window);
    XSync(scene.display, False);
  }
  if (exposed) scene.show(picture, {0, 0, picture.width(), picture.height()}, true);
}

// Carries out one command line; false for "quit".
bool runCommand(const std::string& line, sceneWindow& scene, pendrel::scenePicture& picture) {
  unsigned variant = 0;
  pendrel::sceneRectangle area{0, 0, picture.width(), picture.height()};
  if (std::sscanf(line.c_str(), "full %u", &variant) == 1) {
    picture.paint(variant);
    scene.show(picture, area, true);
  } else if (std::sscanf(line.c_str(), "patch %u", &variant) == 1) {
    area = picture.paintPatch(variant);
    scene.show(picture, area, false);
  } else if (std::sscanf(line.c_str(), "scroll %u", &variant) == 1) {
    area = scene.scroll(picture, variant);
  } else if (line.rfind("quit", 0) == 0) {
    return false;
  } else {
    std::printf("error unknown command\n");
    std::fflush(stdout);
    return true;
  }
  std::printf("done %lld %d %d %d %d\n", monotonicNanoseconds(), area.x, area.y, area.width, area.height);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  FILE* commands = argc > 1 ? std::fopen(argv[1], "r") : stdin;
  if (!commands) {
    std::fprintf(stderr, "pendrel-scene: cannot open %s\n", argv[1]);
    return 1;
  }
  sceneWindow scene;
  if (!scene.open()) return 1;
  const int screen = DefaultScreen(scene.display);
  pendrel::scenePicture picture(DisplayWidth(scene.display, screen), DisplayHeight(scene.display, screen));
  picture.paint(0);
  scene.show(picture, {0, 0, picture.width(), picture.height()}, true);
  std::printf("ready %lld\n", monotonicNanoseconds());
  std::fflush(stdout);

  std::string pending;
  bool running = true;
  while (running) {
    // Xlib may already hold events it read with an earlier reply; poll sees only new bytes.
    repaintExposed(scene, picture);
    pollfd sources[2] = {{fileno(commands), POLLIN, 0}, {ConnectionNumber(scene.display), POLLIN, 0}};
    if (poll(sources, 2, 1000) < 0) break;
    if (sources[1].revents) repaintExposed(scene, picture);
    if (!sources[0].revents) continue;
    char chunk[256];
    const ssize_t got = read(fileno(commands), chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    for (size_t end; running && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      running = runCommand(pending.substr(0, end), scene, picture);
  }
  scene.close();
  return 0;
}
