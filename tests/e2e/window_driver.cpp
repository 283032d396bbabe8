/*
 * Finds windows by walking the X window tree for titles, and sends input by running the xdotool
 * program, one process per action. Lookups use the driver's own X connection while input uses the
 * environment of the same server, so both act on one display. A window with text in its
 * _PENDREL_DIALOG_TEXT property counts as a dialog and is left out of plain title lookups. Check
 * ok() first, since the lookups use the connection without testing it.
 */
#include "tests/e2e/window_driver.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <X11/Xutil.h>

#include "tests/e2e/viewer_run.h"
#include "tests/support/child_process.h"

namespace pendrel::e2e {
namespace {
// Windows come and go while they are read: errors about vanished ones are expected.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

windowDriver::windowDriver(const testsupport::xvfbServer& server)
    : display_(XOpenDisplay(server.display().c_str())), environment_(server.environment()) {
  // The handler holds for the whole process and every X connection in it. Xlib's default one would
  // exit the program when a window vanishes between being listed and being read.
  XSetErrorHandler(ignoreXError);
}

windowDriver::~windowDriver() {
  if (display_) XCloseDisplay(display_);
}

std::string windowDriver::property(Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  // The length counts 32-bit units, so up to 32768 bytes are read. A missing property or a
  // vanished window leaves data null and gives an empty string.
  if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 8192, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

// Adds the window itself before its children, and walks below unviewable or untitled windows too.
// XQueryTree lists children from the bottom of the stack up, so among siblings with one title the
// lowest comes first.
void windowDriver::collect(Window window, std::vector<std::pair<Window, std::string>>& found) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
    const std::string title = property(window, "WM_NAME");
    if (!title.empty()) found.emplace_back(window, title);
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) collect(children[i], found);
  if (children) XFree(children);
}

std::optional<Window> windowDriver::window(const std::string& title) {
  std::vector<std::pair<Window, std::string>> found;
  collect(DefaultRootWindow(display_), found);
  for (const auto& [id, name] : found)
    if (name == title && property(id, "_PENDREL_DIALOG_TEXT").empty()) return id;
  return std::nullopt;
}

std::optional<Window> windowDriver::waitForWindow(const std::string& title, int timeoutMs) {
  // Only the pauses are counted, so the real wait is longer by the time the walks take. A timeout
  // of 100 looks three times, at 0, 50 and 100, and one of 0 still looks once.
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    if (std::optional<Window> found = window(title)) return found;
    pauseMs(50);
  }
  return std::nullopt;
}

bool windowDriver::waitUntilGone(const std::string& title, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    if (!window(title)) return true;
    pauseMs(50);
  }
  return false;
}

std::vector<shownDialog> windowDriver::dialogs() {
  std::vector<std::pair<Window, std::string>> found;
  collect(DefaultRootWindow(display_), found);
  std::vector<shownDialog> shown;
  for (const auto& [id, name] : found) {
    std::string text = property(id, "_PENDREL_DIALOG_TEXT");
    if (!text.empty()) shown.push_back({id, std::move(text)});
  }
  return shown;
}

std::optional<shownDialog> windowDriver::waitForDialog(const std::string& start, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    for (const shownDialog& dialog : dialogs())
      if (dialog.text.rfind(start, 0) == 0) return dialog;
    pauseMs(50);
  }
  return std::nullopt;
}

bool windowDriver::xdotool(const std::vector<std::string>& args) {
  testsupport::childProcess tool;
  // The process id keeps test programs running side by side from writing to the same log.
  const std::string log = "/tmp/window-driver-" + std::to_string(getpid()) + ".log";
  if (!tool.start("xdotool", args, environment_, log)) return false;
  const bool ran = tool.waitForExit(10000) == 0;
  if (!ran) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::fprintf(stderr, "xdotool %s failed: %s\n", args.empty() ? "" : args[0].c_str(), text.str().c_str());
  }
  std::remove(log.c_str());
  return ran;
}

bool windowDriver::click(Window window, int x, int y) {
  const std::string id = std::to_string(window);
  // Raised, the window is the one under the pointer; the click gives it the focus.
  return xdotool({"windowraise", id}) &&
         xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}) &&
         xdotool({"click", "1"});
}

bool windowDriver::fill(Window window, int x, int y, const std::string& text) {
  // Keys only, as every field takes them: the end of the text, then backspaces over it.
  std::string clear = "End";
  // key splits this at the spaces, so all 25 presses go out in one xdotool run.
  for (int i = 0; i < 24; ++i) clear += " BackSpace";
  return click(window, x, y) && key(clear) && type(text);
}

bool windowDriver::drag(Window window, int fromX, int fromY, int toX, int toY) {
  const std::string id = std::to_string(window);
  if (!xdotool({"windowraise", id}) ||
      !xdotool({"mousemove", "--window", id, std::to_string(fromX), std::to_string(fromY)}) ||
      !xdotool({"mousedown", "1"}))
    return false;
  for (int step = 1; step <= 4; ++step) {
    // Multiplying before dividing makes the last step land exactly on the target: from 10 to 51
    // the stops are 20, 30, 40 and 51.
    const int x = fromX + (toX - fromX) * step / 4, y = fromY + (toY - fromY) * step / 4;
    if (!xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)})) return false;
    pauseMs(30);
  }
  return xdotool({"mouseup", "1"});
}

std::optional<uint32_t> windowDriver::pixel(Window window, int x, int y) {
  XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const uint32_t value = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

// The -- ends the options, so text that starts with a dash is typed and not parsed.
bool windowDriver::type(const std::string& text) { return xdotool({"type", "--delay", "15", "--", text}); }

bool windowDriver::key(const std::string& keys) {
  std::vector<std::string> args{"key", "--delay", "15"};
  std::istringstream words(keys);
  for (std::string word; words >> word;) args.push_back(word);
  return xdotool(args);
}

bool windowDriver::answer(const shownDialog& dialog, const std::string& keys) {
  const std::string id = std::to_string(dialog.id);
  // Keys go to whichever window has the focus, so the dialog must hold it before key runs.
  if (!xdotool({"windowraise", id}) || !xdotool({"windowfocus", "--sync", id})) return false;
  pauseMs(50);
  return key(keys);
}

}  // namespace pendrel::e2e
