// The Varer-Orud whiteboard in the shell: its windows, built hidden at start-up, the menu's
// "Show Varer-Orud Windows...", and the remembered places of the Colors and Tools windows.

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>

#include "shell/shell_app.h"
#include "shell/window_place.h"

namespace pendrel {

namespace {

// Ties a window to the stem of its preference names: "colorswin" gives "colorswinx", "colorswiny"
// and "colorswinv".
struct fltkWindowPlace {
  const char* stem;
  Fl_Window* window;
};

}  // namespace

// Builds in order of dependence: the board window is constructed from the whiteboard and the
// pickers, so both must exist first. The hooks and the upkeep capture this object and use its
// members whenever they are called.
void shellApp::varerOrudGui() {
  varerOrud_ = std::make_unique<sessionVarerOrud>(*session_, boardChoices_, clock_);
  boardPickers_ = std::make_unique<whiteboardPickers>(boardChoices_, boardPalette_);
  varerOrudWindowHooks hooks;
  hooks.askText = [](const std::string& question, const std::string& proposed) { return askstring(question, proposed); };
  hooks.nowMs = [this] { return tickMilliseconds(clock_.tickCount()); };
  hooks.shown = [this](Fl_Window& window) {
    // A window has a system id only once it is shown, so fl_xid is asked for only then.
    if (services_.markOwnWindow && window.shown()) services_.markOwnWindow(fl_xid(&window));
  };
  varerOrudWindow_ = std::make_unique<varerOrudWindow>(varerOrud_->whiteboard(), *boardPickers_, boardPalette_,
                                                       std::move(hooks));
  // After the whiteboard's own upkeep, which applied what arrived.
  session_->addCollaborationUpkeep([this] { varerOrudWindow_->periodic(); });
}

void shellApp::varerOrudScreen() {
  if (varerOrudWindow_) varerOrudWindow_->varerOrudScreen();
}

// Does nothing until varerOrudGui has made the pickers. A window whose place cannot be read from
// the preferences keeps its present position and visibility.
void shellApp::moveVarerOrudWindowsFromPrefs() {
  if (!boardPickers_) return;
  const fltkWindowPlace places[] = {{"colorswin", &boardPickers_->colorsWindow()},
                                    {"toolswin", &boardPickers_->toolsWindow()}};
  for (const fltkWindowPlace& place : places) {
    const std::string stem = place.stem;
    int32_t x = 0, y = 0, visible = 0;
    if (!getWindowPosFromPrefs(stem + "x", stem + "y", stem + "v", &x, &y, &visible)) continue;
    // The place is corrected and set before show, so the window first appears where it belongs. A
    // stored visible of 0 moves the window without showing it.
    const point kept = keepOnScreen(x, y, place.window->w(), place.window->h(), screenbounds());
    place.window->position(kept.x, kept.y);
    if (visible) place.window->show();
  }
}

void shellApp::saveVarerOrudWindowsToPrefs() {
  if (!boardPickers_) return;
  // These stems and the x, y, v suffixes must match those in moveVarerOrudWindowsFromPrefs, or the
  // saved places are not found again.
  const fltkWindowPlace places[] = {{"colorswin", &boardPickers_->colorsWindow()},
                                    {"toolswin", &boardPickers_->toolsWindow()}};
  for (const fltkWindowPlace& place : places) {
    const std::string stem = place.stem;
    myPrefs_.setPref((stem + "x").c_str(), place.window->x());
    myPrefs_.setPref((stem + "y").c_str(), place.window->y());
    myPrefs_.setPref((stem + "v").c_str(), place.window->shown() && place.window->visible() ? 1 : 0);
  }
}

}  // namespace pendrel
