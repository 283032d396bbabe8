#pragma once
// Inside the toolkit: what a handle holds, the FLTK widgets that report back to it, and the
// toolkit's one state object. Only the toolkit's own files include this.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Window.H>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shell/toolkit/toolkit.h"

namespace pendrel {

enum class objectKind {
  window, button, label, field, secretField, textbox, checkbox, radiogroup, radiobutton, listbox,
  drawing, menubar, menu, menuitem
};

struct tttObject {
  objectKind kind = objectKind::label;
  Fl_Widget* widget = nullptr;  // null for menus and menu items
  int32_t data = 0;
  void* extra = nullptr;
  actionfn action;
  actionfn close;
  actionfn keyaction;
  keyfn keydown;
  mousefn mousedown, mouseup, mousemove, mousedrag;
  redrawfn redrawHandler;
  bool passKey = false;          // set by passOntoField during a key filter call
  int contentTop = 0;            // windows: height taken by a menu bar
  Fl_Menu_Bar* bar = nullptr;    // menus and menu items: the bar they live in
  std::string menuPath;          // menus and items: the path inside the bar
  Fl_Text_Buffer* text = nullptr;   // text boxes
  Fl_Text_Buffer* style = nullptr;  // styled text boxes
  char currentStyle = 'A';
};

// Text styles of coloured text boxes: 'A' + index, one per colour used.
inline constexpr int maximumTextStyles = 52;

struct drawingState {
  ttt target = nullptr;
  int originX = 0;
  int originY = 0;
  bool clipPushed = false;
  bool targetClipPushed = false;
  rgb colour = 0;
  int lineWidth = 1;
  int mode = drawCopy;
};

struct toolkitState {
  std::vector<std::unique_ptr<tttObject>> objects;
  ttt currentWindow = nullptr;
  ttt currentMenu = nullptr;
  Fl_Group* currentRadioGroup = nullptr;
  const tickClock* ticks = &systemTickClock();
  std::unique_ptr<toolkitClock> clock;
  std::unique_ptr<repeatingTimer> timer;
  dialogResponder* responder = nullptr;
  std::unique_ptr<dialogResponder> ownResponder;
  drawingState drawing;
  std::array<Fl_Text_Display::Style_Table_Entry, maximumTextStyles> styles{};
  std::array<rgb, maximumTextStyles> styleColours{};
  int stylesUsed = 0;
  bool exitRequested = false;
  bool modalsBroken = false;
  std::vector<uint8_t> iconPixels;
  std::unique_ptr<Fl_RGB_Image> icon;
  int modalDepth = 0;
  std::string applicationName;
  std::vector<std::pair<int, std::function<void()>>> watched;  // descriptor, handler
  bool pumpInstalled = false;

  ttt make(objectKind kind, Fl_Widget* widget);
};

toolkitState& toolkit();
ttt objectOf(Fl_Widget* widget);
// Places a new control in the current window, below its menu bar.
void placeInWindow(ttt object);
int translateKey();
bool modifierHeld();
std::unique_ptr<dialogResponder> makeFltkResponder();
void beginDrawing(ttt target, bool insideDraw);
void endDrawing();
// Keeps a styled box's colours in step with its text.
void connectStyles(ttt object);

}  // namespace pendrel
