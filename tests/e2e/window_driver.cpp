#include "tests/e2e/window_driver.h"

#include "tests/e2e/viewer_run.h"
#include "tests/support/child_process.h"

namespace pendrel::e2e {
namespace {
// Windows come and go while they are read: errors about vanished ones are expected.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

windowDriver::windowDriver(const testsupport::xvfbServer& server)
    : display_(XOpenDisplay(server.display().c_str())), environment_(server.environment()) {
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
  if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 8192, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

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
  if (!tool.start("xdotool", args, environment_)) return false;
  return tool.waitForExit(10000) == 0;
}

bool windowDriver::click(Window window, int x, int y) {
  const std::string id = std::to_string(window);
  return xdotool({"windowactivate", "--sync", id}) &&
         xdotool({"mousemove", "--sync", "--window", id, std::to_string(x), std::to_string(y)}) &&
         xdotool({"click", "1"});
}

bool windowDriver::fill(Window window, int x, int y, const std::string& text) {
  return click(window, x, y) && key("ctrl+a") && key("BackSpace") && type(text);
}

bool windowDriver::type(const std::string& text) { return xdotool({"type", "--delay", "15", "--", text}); }

bool windowDriver::key(const std::string& keys) { return xdotool({"key", "--delay", "15", keys}); }

bool windowDriver::answer(const shownDialog& dialog, const std::string& keys) {
  return xdotool({"windowactivate", "--sync", std::to_string(dialog.id)}) && key(keys);
}

bool windowDriver::chooseMenu(Window mainWindow, int menuX, int row) {
  // Menu items are about 25 pixels apart below the bar's 25 pixels.
  if (!click(mainWindow, menuX, 12)) return false;
  pauseMs(150);
  const std::string id = std::to_string(mainWindow);
  return xdotool({"mousemove", "--sync", "--window", id, std::to_string(menuX + 20), std::to_string(25 + 12 + 25 * row)}) &&
         xdotool({"click", "1"});
}

}  // namespace pendrel::e2e
