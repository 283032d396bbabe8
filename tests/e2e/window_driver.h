#pragma once
// Drives pendrel's windows as a user would: windows are found by their title on the test's
// X server, clicks and keys go in through xdotool (the XTEST extension, like a real mouse
// and keyboard), and a dialog is read from the text property every dialog carries.

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/xvfb_server.h"

namespace pendrel::e2e {

struct shownDialog {
  Window id = 0;
  std::string text;
};

class windowDriver {
 public:
  explicit windowDriver(const testsupport::xvfbServer& server);
  ~windowDriver();
  windowDriver(const windowDriver&) = delete;
  windowDriver& operator=(const windowDriver&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The viewable window with exactly this title.
  std::optional<Window> window(const std::string& title);
  std::optional<Window> waitForWindow(const std::string& title, int timeoutMs);
  bool waitUntilGone(const std::string& title, int timeoutMs);
  // Every dialog shown now.
  std::vector<shownDialog> dialogs();
  // The first dialog whose text starts with start (any dialog when start is empty).
  std::optional<shownDialog> waitForDialog(const std::string& start, int timeoutMs);

  // Input, at window-relative coordinates.
  bool click(Window window, int x, int y);
  // Clicks into a field, empties it (up to 24 characters) and types text.
  bool fill(Window window, int x, int y, const std::string& text);
  // Presses the left button at one point, moves to the other and lets go.
  bool drag(Window window, int fromX, int fromY, int toX, int toY);
  // The colour (0x00RRGGBB) of one pixel of a window, read from the server.
  std::optional<uint32_t> pixel(Window window, int x, int y);
  bool type(const std::string& text);
  // Keys as xdotool names them, separated by spaces ("Down Down Return", "ctrl+a").
  bool key(const std::string& keys);
  // Brings a dialog forward and answers with a key: Return for its first button, Escape for
  // its last.
  bool answer(const shownDialog& dialog, const std::string& keys);

 private:
  bool xdotool(const std::vector<std::string>& args);
  std::string property(Window window, const char* name);
  void collect(Window window, std::vector<std::pair<Window, std::string>>& found);

  Display* display_ = nullptr;
  std::vector<std::string> environment_;
};

}  // namespace pendrel::e2e
