/*
 * Routes FLTK events to the handlers kept in a widget's owner. Mouse events go through
 * dispatchMouse, which makes coordinates relative to the control or to the window's content; keys
 * typed in an editable control pass its keydown filter before FLTK edits the text. Redraw handlers
 * run between beginDrawing and endDrawing, on top of what the widget has painted itself.
 */
#include "shell/toolkit/widgets.h"

#include <FL/fl_draw.H>

namespace pendrel {

bool dispatchMouse(ttt object, int event, int originX, int originY) {
  const mousefn* handler = nullptr;
  switch (event) {
    case FL_PUSH: handler = &object->mousedown; break;
    case FL_RELEASE: handler = &object->mouseup; break;
    case FL_MOVE: handler = &object->mousemove; break;
    case FL_DRAG: handler = &object->mousedrag; break;
    default: return false;
  }
  if (!*handler) return false;
  const int buttons = (Fl::event_state() & (FL_BUTTON1 | FL_BUTTON2 | FL_BUTTON3)) >> 24;
  (*handler)(object, buttons ? buttons : Fl::event_button(), point{Fl::event_x() - originX, Fl::event_y() - originY});
  return true;
}

int tkWindow::handle(int event) {
  const int handled = Fl_Window::handle(event);
  // Child controls get the event first; the window's handlers see only what those leave. With
  // contentTop 25, a press at y 40 is reported as 15.
  if (handled || !owner) return handled;
  if (event == FL_ENTER) return 1;  // asks FLTK for move events
  return dispatchMouse(owner, event, 0, owner->contentTop) ? 1 : 0;
}

void tkWindow::draw() {
  Fl_Window::draw();
  if (owner && owner->redrawHandler) {
    beginDrawing(owner, true);
    owner->redrawHandler(owner, rect{0, 0, w(), h() - owner->contentTop});
    endDrawing();
  }
}

template <class base>
int tkEditable<base>::handle(int event) {
  if (!owner) return base::handle(event);
  if (owner->keydown) {
    if (event == FL_PASTE || event == FL_DND_RELEASE) return 1;
    if (event == FL_KEYBOARD) {
      if (modifierHeld()) return 0;
      const int key = translateKey();
      if (key >= 0) {
        // Cleared before each call, so only a passOntoField made during this keydown lets the key
        // go on to the base widget.
        owner->passKey = false;
        owner->keydown(owner, key);
        if (!owner->passKey) return 1;
      } else if (Fl::event_length() > 0) {
        return 1;  // text the filter cannot be shown as one key never bypasses it
      }
    }
  }
  // The text is copied only when keyaction may need it. Comparing afterwards means a key that
  // changes nothing, such as an arrow, does not fire keyaction.
  const std::string before = owner->keyaction && event == FL_KEYBOARD ? gettext(owner) : std::string();
  const int handled = base::handle(event);
  if (event == FL_KEYBOARD && owner->keyaction && gettext(owner) != before) owner->keyaction(owner);
  if (dispatchMouse(owner, event, this->x(), this->y())) return 1;
  return handled;
}

// The template's handle is defined in this file, so other files link against these instantiations;
// a new base class needs its own line here.
template class tkEditable<Fl_Input>;
template class tkEditable<Fl_Secret_Input>;
template class tkEditable<Fl_Text_Editor>;

void tkLabel::draw() {
  draw_box();
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  if (label()) fl_draw(label(), x(), y(), w(), h(), Fl_Align(align() | FL_ALIGN_INSIDE | FL_ALIGN_WRAP), nullptr, 0);
}

int tkDrawing::handle(int event) {
  if (event == FL_ENTER) return 1;
  if (owner && dispatchMouse(owner, event, x(), y())) return 1;
  return Fl_Box::handle(event);
}

void tkDrawing::draw() {
  draw_box();
  if (owner && owner->redrawHandler) {
    beginDrawing(owner, true);
    owner->redrawHandler(owner, rect{0, 0, w(), h()});
    endDrawing();
  }
}

}  // namespace pendrel
