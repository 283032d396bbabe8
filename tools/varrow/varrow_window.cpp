/*
 * Builds varrow's main window from a menu bar, a scrolling picture and a status line, and turns
 * menu choices into calls on varrowActions. One table, menuEntries, drives the menu: buildMenu
 * adds its entries, menuChosen acts on the entry picked, and the other methods find items again by
 * the same path. The window holds no session state; its owner reports changes through
 * setConnected, showSettings and setStatus. The picture has two layouts, filling the scroller when
 * fitted or keeping its own size and scrolling, and the sizing methods depend on which is in
 * force.
 */
#include "tools/varrow/varrow_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <algorithm>

namespace pendrel {
namespace {

// Says which action an entry calls. uncheckMedia takes one of these as an int, because the type is
// not visible outside this source file.
enum class menuKind {
  connect, disconnect, quit, friends, colour, grey, zoom, compression, pause, refresh, paste, copy, whiteboard, messages, files, fit,
  fullScreen, sendMenuKey, playHostSound, sendMicrophone, showHostCamera, sendCamera
};

// The path is both the text shown and the key for find_item, so the ampersands that mark shortcut
// letters are part of the key. Each entry's address travels as callback data, so entries must live
// as long as the menu does.
struct menuEntry {
  const char* path;
  menuKind kind;
  int value;
  int flags;
  bool needsSession;
};

// FLTK treats neighbouring radio items as one group until a divider or another kind of item. The
// divider after Zoom 1:8 therefore does more than draw a line: without it, choosing a compression
// would clear the zoom mark.
constexpr int radio = FL_MENU_RADIO;
constexpr int toggle = FL_MENU_TOGGLE;

// The whole menu: path, what it does, its value, its FLTK flags and whether it needs a session.
const menuEntry menuEntries[] = {
    {"&Connection/&Connect...", menuKind::connect, 0, 0, false},
    {"&Connection/&Disconnect", menuKind::disconnect, 0, FL_MENU_DIVIDER, true},
    {"&Connection/&Quit", menuKind::quit, 0, 0, false},
    {"&Friends/Log &In or Create Account...", menuKind::friends, 0, 0, false},
    {"&Friends/Show &Friends...", menuKind::friends, 1, 0, false},
    {"&View/Millions of colours (24-bit)", menuKind::colour, 24, radio, false},
    {"&View/Thousands of colours (16-bit)", menuKind::colour, 16, radio, false},
    {"&View/256 colours (8-bit)", menuKind::colour, 8, radio, false},
    {"&View/64 colours", menuKind::colour, 6, radio, false},
    {"&View/8 colours", menuKind::colour, 3, radio | FL_MENU_DIVIDER, false},
    {"&View/&Grey", menuKind::grey, 0, toggle | FL_MENU_DIVIDER, false},
    {"&View/Zoom 1:1", menuKind::zoom, 1, radio, false},
    {"&View/Zoom 1:2", menuKind::zoom, 2, radio, false},
    {"&View/Zoom 1:4", menuKind::zoom, 4, radio, false},
    {"&View/Zoom 1:8 (8-bit colours)", menuKind::zoom, 8, radio | FL_MENU_DIVIDER, false},
    {"&View/No compression", menuKind::compression, 0, radio, false},
    {"&View/Block compression", menuKind::compression, 1, radio, false},
    {"&View/Run-length compression", menuKind::compression, 2, radio | FL_MENU_DIVIDER, false},
    {"&View/&Pause display", menuKind::pause, 0, toggle, true},
    {"&View/&Refresh screen", menuKind::refresh, 0, FL_MENU_DIVIDER, true},
    {"&View/&Fit to window", menuKind::fit, 0, toggle, false},
    {"&View/F&ull screen", menuKind::fullScreen, 0, toggle, false},
    {"&Edit/&Paste local clipboard into host", menuKind::paste, 0, 0, true},
    {"&Edit/&Copy host clipboard here", menuKind::copy, 0, FL_MENU_DIVIDER, true},
    {"&Edit/Send F&8 to the host", menuKind::sendMenuKey, 0, 0, true},
    {"&Window/&Whiteboard (Varer-Orud)...", menuKind::whiteboard, 0, 0, true},
    {"&Window/&Instant Message...", menuKind::messages, 0, 0, true},
    {"&Window/Shared &Files...", menuKind::files, 0, 0, true},
    {"&Sound/&Play the host's sound", menuKind::playHostSound, 0, toggle, false},
    {"&Sound/&Send my microphone", menuKind::sendMicrophone, 0, toggle, false},
    {"C&amera/&Show the host's camera", menuKind::showHostCamera, 0, toggle, false},
    {"C&amera/Send &my camera", menuKind::sendCamera, 0, toggle, false},
};

// The grey toggle lives beside the colour radio group; both make one colour choice.
colourChoice currentColour(Fl_Menu_Bar& bar) {
  // Reads the marks in the menu, which FLTK has already updated when the callback runs. With 256
  // colours and Grey both marked the result is resolution 8 with grey true, whichever of the two
  // was just clicked.
  colourChoice choice;
  for (const auto& entry : menuEntries) {
    const Fl_Menu_Item* item = bar.find_item(entry.path);
    if (!item || !item->value()) continue;
    if (entry.kind == menuKind::colour) choice.resolution = entry.value;
    if (entry.kind == menuKind::grey) choice.grey = true;
  }
  return choice;
}

void menuChosen(Fl_Widget* widget, void* data) {
  auto* bar = static_cast<Fl_Menu_Bar*>(widget);
  // Holds because the menu bar is a direct child of the varrowWindow; placing it in another window
  // would break this cast.
  auto* window = static_cast<varrowWindow*>(bar->window());
  const auto& entry = *static_cast<const menuEntry*>(data);
  varrowActions& actions = window->actions();
  // The item just picked. FLTK flips a toggle before calling back, so its value is the new state
  // the user wants.
  const Fl_Menu_Item* item = bar->mvalue();
  switch (entry.kind) {
    case menuKind::connect: actions.connectChosen(); break;
    case menuKind::disconnect: actions.disconnectChosen(); break;
    case menuKind::quit: actions.quitChosen(); break;
    case menuKind::friends: actions.friendsChosen(); break;
    case menuKind::colour:
    case menuKind::grey: actions.colourChosen(currentColour(*bar)); break;
    case menuKind::zoom: actions.zoomChosen(entry.value); break;
    case menuKind::compression: actions.compressionChosen(entry.value); break;
    case menuKind::pause: actions.pauseChosen(item && item->value()); break;
    case menuKind::refresh: actions.refreshChosen(); break;
    case menuKind::paste: actions.pasteChosen(); break;
    case menuKind::copy: actions.copyChosen(); break;
    case menuKind::whiteboard: actions.whiteboardChosen(); break;
    case menuKind::messages: actions.instantMessageChosen(); break;
    case menuKind::files: actions.filesChosen(); break;
    case menuKind::fit: actions.fitChosen(item && item->value()); break;
    case menuKind::fullScreen: actions.fullScreenChosen(item && item->value()); break;
    case menuKind::sendMenuKey: actions.sendMenuKeyChosen(); break;
    case menuKind::playHostSound:
    case menuKind::sendMicrophone:
    case menuKind::sendCamera: {
      const bool on = item && item->value();
      bool done = true;
      if (entry.kind == menuKind::playHostSound) done = actions.playHostSoundChosen(on);
      if (entry.kind == menuKind::sendMicrophone) done = actions.sendMicrophoneChosen(on);
      if (entry.kind == menuKind::sendCamera) done = actions.sendCameraChosen(on);
      // FLTK has already set the mark, so a device that could not be started has to be unmarked
      // again for the menu to show what is really running.
      if (!done) window->uncheckMedia(static_cast<int>(entry.kind));
      break;
    }
    case menuKind::showHostCamera: actions.showHostCameraChosen(item && item->value()); break;
  }
}

// The close box quits; Escape (which FLTK offers every window as a shortcut) belongs to the
// host or the dialogs, never to varrow's main window.
void windowClosed(Fl_Widget* widget, void*) {
  // FLTK calls the window's callback for Escape too, with the event set to FL_SHORTCUT. Returning
  // leaves the window open, because this callback replaces the default one that hides it.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<varrowWindow*>(widget)->actions().quitChosen();
}

// Shared by the constructor's layout and by fitToPicture, which adds both to the picture's height;
// a change here reaches both.
constexpr int menuHeight = 25;
constexpr int statusHeight = 22;

}  // namespace

varrowWindow::varrowWindow(int width, int height, varrowActions& actions)
    : Fl_Double_Window(width, height, "varrow"), actions_(actions) {
  // Widgets join whichever group is open when they are created: the picture lands in the scroller
  // because it is made before scroller_->end(), and the status line lands in the window. The
  // groups delete their children, so these pointers are not deleted here.
  menuBar_ = new Fl_Menu_Bar(0, 0, width, menuHeight);
  scroller_ = new Fl_Scroll(0, menuHeight, width, height - menuHeight - statusHeight);
  scroller_->box(FL_FLAT_BOX);
  scroller_->color(FL_DARK3);
  picture_ = new pictureView(0, menuHeight, 1, 1);
  scroller_->end();
  status_ = new Fl_Box(0, height - statusHeight, width, statusHeight);
  status_->box(FL_THIN_DOWN_BOX);
  status_->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
  end();
  // Extra space goes to the scroller while the menu bar and status line keep their heights. In a
  // window 600 high the scroller gets 600 - 25 - 22 = 553.
  resizable(scroller_);
  callback(windowClosed);
  // The menu must be filled before setConnected, which looks its items up to grey out those that
  // need a session.
  buildMenu();
  setConnected(false);
}

void varrowWindow::buildMenu() {
  // The reference must be to the table's own entry and not to a copy, since its address is kept as
  // callback data. The cast only satisfies the void pointer; menuChosen reads the entry as const.
  for (const auto& entry : menuEntries)
    menuBar_->add(entry.path, 0, menuChosen, const_cast<menuEntry*>(&entry), entry.flags);
}

void varrowWindow::setStatus(const std::string& text) {
  // label() keeps the pointer and not the text, so the text is stored in a member that lives as
  // long as the label.
  statusText_ = text;
  status_->label(statusText_.c_str());
  status_->redraw();
}

void varrowWindow::setConnected(bool connected) {
  for (const auto& entry : menuEntries) {
    if (!entry.needsSession) continue;
    auto* item = const_cast<Fl_Menu_Item*>(menuBar_->find_item(entry.path));
    if (!item) continue;
    if (connected)
      item->activate();
    else
      item->deactivate();
  }
}

// Makes the marks match settings decided elsewhere. set() and clear() change the marks without
// running callbacks, so this does not trigger the actions again.
void varrowWindow::showSettings(colourChoice colour, int zoom, int compression, bool paused) {
  for (const auto& entry : menuEntries) {
    auto* item = const_cast<Fl_Menu_Item*>(menuBar_->find_item(entry.path));
    if (!item) continue;
    bool on = false;
    switch (entry.kind) {
      case menuKind::colour: on = entry.value == colour.resolution; break;
      case menuKind::grey: on = colour.grey; break;
      case menuKind::zoom: on = entry.value == zoom; break;
      case menuKind::compression: on = entry.value == compression; break;
      case menuKind::pause: on = paused; break;
      // Entries of other kinds keep their marks, among them the sound and camera toggles, fit and
      // full screen.
      default: continue;
    }
    // set() on a radio item does not clear its neighbours, so each item of a group is set or
    // cleared here on its own.
    if (on)
      item->set();
    else
      item->clear();
  }
}

void varrowWindow::fitToPicture() {
  // A fitted picture follows the window, so the window keeps its size and only the picture is laid
  // out again.
  if (picture_->fitted()) {
    picture_->resize(scroller_->x(), scroller_->y(), scroller_->w(), scroller_->h());
    scroller_->scroll_to(0, 0);
    redraw();
    return;
  }
  // In full screen the size belongs to the screen, so a new picture size does not change it.
  if (fullscreen_active()) return;
  int screenX, screenY, screenWidth, screenHeight;
  Fl::screen_work_area(screenX, screenY, screenWidth, screenHeight);
  const int wanted = picture_->pictureWidth();
  const int wantedHeight = picture_->pictureHeight() + menuHeight + statusHeight;
  // A picture of 1024 x 768 on a 1920 x 1080 work area gives a window of 1024 x 815; one 2560 wide
  // is held to 1900 and scrolls. The inner std::max keeps the upper limit from falling below the
  // lower one on a tiny screen, which std::clamp does not allow.
  const int newWidth = std::clamp(wanted, 320, std::max(screenWidth - 20, 320));
  const int newHeight = std::clamp(wantedHeight, 200, std::max(screenHeight - 40, 200));
  size(newWidth, newHeight);
  picture_->position(scroller_->x(), scroller_->y());
  scroller_->scroll_to(0, 0);
  redraw();
}

void varrowWindow::setFit(bool fit) {
  picture_->setFit(fit);
  // Back to pixel for pixel, the picture keeps its own size and the window scrolls over it.
  if (fit) picture_->resize(scroller_->x(), scroller_->y(), scroller_->w(), scroller_->h());
  picture_->position(scroller_->x(), scroller_->y());
  scroller_->scroll_to(0, 0);
  redraw();
}

void varrowWindow::setFullScreen(bool full) {
  // Returns when the window is already in the wanted state, so a repeated choice does not switch
  // modes again.
  if (full == bool(fullscreen_active())) return;
  if (full)
    fullscreen();
  else
    fullscreen_off();
}

void varrowWindow::resize(int x, int y, int width, int height) {
  // The base class goes first because it gives the scroller its new size, which a fitted picture
  // then copies. An unfitted picture is not resized to match.
  Fl_Double_Window::resize(x, y, width, height);
  if (picture_->fitted()) picture_->resize(scroller_->x(), scroller_->y(), scroller_->w(), scroller_->h());
}

void varrowWindow::setHostTitle(const std::string& host) {
  // Kept in a member for the same reason as the status text. Host "desk" gives "desk - varrow",
  // and an empty host gives the plain name.
  title_ = host.empty() ? "varrow" : host + " - varrow";
  label(title_.c_str());
}

void varrowWindow::showEnded(const std::string& text) {
  picture_->clearPicture(text);
  // The view takes the whole scroller even when it is not fitted, as there is no longer a host
  // picture whose size it should keep.
  picture_->resize(scroller_->x(), scroller_->y(), scroller_->w(), scroller_->h());
  scroller_->scroll_to(0, 0);
  redraw();
}

// Clears the mark without running the callback, so the action that just failed is not called a
// second time. A number that matches no entry changes nothing.
void varrowWindow::uncheckMedia(int kind) {
  for (const auto& entry : menuEntries) {
    if (static_cast<int>(entry.kind) != kind) continue;
    if (auto* item = const_cast<Fl_Menu_Item*>(menuBar_->find_item(entry.path))) item->clear();
  }
}

void varrowWindow::popUpMenu() {
  const Fl_Menu_Item* chosen = menuBar_->menu()->popup(Fl::event_x(), Fl::event_y(), "varrow");
  // Null means the menu was dismissed without a choice. An item without a callback has nothing to
  // carry out; picked() would otherwise also update the marks and mvalue(), which menuChosen
  // relies on.
  if (!chosen || !chosen->callback()) return;
  // popup() reports but does not carry out the choice; the menu bar does, as if picked there.
  menuBar_->picked(chosen);
}

}  // namespace pendrel
