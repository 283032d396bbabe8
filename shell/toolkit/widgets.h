#pragma once
// FLTK widgets that hand their events to the handlers kept in their handle.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Window.H>

#include "shell/toolkit/toolkit_state.h"

namespace pendrel {

// Calls the mouse handlers of `object` for FLTK's push, release, move and drag events.
bool dispatchMouse(ttt object, int event, int originX, int originY);

class tkWindow final : public Fl_Window {
 public:
  tkWindow(int x, int y, int w, int h, const char* title) : Fl_Window(x, y, w, h, title) {}
  ttt owner = nullptr;
  int handle(int event) override;
  void draw() override;
};

// Fields and text boxes: a key filter sees typed keys first; with a filter, pasted text and
// Ctrl/Alt combinations never reach the text directly (they go to the menu shortcuts).
template <class base>
class tkEditable final : public base {
 public:
  tkEditable(int x, int y, int w, int h) : base(x, y, w, h) {}
  ttt owner = nullptr;
  int handle(int event) override;
};

using tkField = tkEditable<Fl_Input>;
using tkSecretField = tkEditable<Fl_Secret_Input>;
using tkTextBox = tkEditable<Fl_Text_Editor>;

// A label that draws its text as it is: no '@' symbols, no '&' underlines.
class tkLabel final : public Fl_Box {
 public:
  tkLabel(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  void draw() override;
};

class tkDrawing final : public Fl_Box {
 public:
  tkDrawing(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  ttt owner = nullptr;
  int handle(int event) override;
  void draw() override;
};

class tkList final : public Fl_Hold_Browser {
 public:
  tkList(int x, int y, int w, int h) : Fl_Hold_Browser(x, y, w, h) {}
};

}  // namespace pendrel
