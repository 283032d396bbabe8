/*
 * Builds the program's windows and controls on FLTK and runs its event loop, timer and modal
 * loops. toolkitState::make pairs a widget with a handle and stores the handle in the widget's
 * user_data, from which callbacks find their way back through objectOf. One shared toolkitState,
 * reached through toolkit(), holds the handles, the current window and radio group, the clock and
 * the exit flags. A window is made or chosen before its controls, because placeInWindow adds each
 * control to the current one. The timeouts that initapp starts drive the timer and the check for
 * unmapped windows.
 */
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <cctype>

#include "shell/toolkit/toolkit.h"
#include "shell/toolkit/toolkit_state.h"
#include "shell/toolkit/widgets.h"

namespace pendrel {
namespace {

// The repeating timer is served from one FLTK timeout that wakes when the clock reaches the
// timer's deadline; a disarmed timer is looked at again after this long.
constexpr double idlePumpSeconds = 0.05;
// Waking a little after the tick boundary rather than just before it saves a second wake-up.
constexpr double pumpMarginSeconds = 0.0005;

// How often the toolkit looks for windows a window manager has lost.
constexpr double mapCheckSeconds = 1.0;

// True when the window manager has iconified the window (WM_STATE is IconicState).
bool iconified(Window window) {
  // A window without the property leaves `data` null and counts as not iconified, so
  // keepShownWindowsMapped may map it again.
  const Atom wmState = XInternAtom(fl_display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool iconic = false;
  if (XGetWindowProperty(fl_display, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    // Xlib hands back 32-bit property items as an array of long, even where long has 64 bits,
    // hence the cast.
    iconic = format == 32 && count >= 1 && reinterpret_cast<long*>(data)[0] == IconicState;
    XFree(data);
  }
  return iconic;
}

// A window manager that starts while the program maps its windows can lose the map request
// (the window stays unmapped and unmanaged for good). Every window the program shows and the
// user has not iconified is asked for again until it is on the screen.
void keepShownWindowsMapped(void*) {
  for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
    // Subwindows are skipped because they appear along with their parent.
    if (!window->shown() || !window->visible() || window->parent()) continue;
    const Window native = fl_xid(window);
    XWindowAttributes attributes{};
    // Only IsUnmapped counts: a window that is mapped inside an unmapped frame reports
    // IsUnviewable and is left alone.
    if (!XGetWindowAttributes(fl_display, native, &attributes) || attributes.map_state != IsUnmapped) continue;
    // An iconified window is unmapped too; without this test it would pop up again within about a
    // second.
    if (iconified(native)) continue;
    XMapRaised(fl_display, native);
  }
  // Sends the map requests now instead of leaving them in Xlib's output buffer.
  XFlush(fl_display);
  // FLTK timeouts fire once, so the check has to schedule itself again.
  Fl::repeat_timeout(mapCheckSeconds, keepShownWindowsMapped);
}

// Polls the timer, then sleeps until its next deadline. The deadline is read after poll(), since
// the handler may have changed it.
void pumpTimer(void*) {
  repeatingTimer& timer = *toolkit().timer;
  timer.poll();
  const double due = timer.secondsUntilDue();
  // The handler may have re-armed the timer, which scheduled the pump once more.
  Fl::remove_timeout(pumpTimer);
  // A negative `due` means a disarmed timer. A deadline 0.2 seconds away gives a timeout of 0.2005
  // seconds.
  Fl::add_timeout(due < 0 ? idlePumpSeconds : due + pumpMarginSeconds, pumpTimer);
}

// A timer armed anew may be due before the pump's next wake-up.
void repump() {
  // Before initapp there is no pump to hurry; initapp starts it with a zero delay, which picks up
  // a timer armed earlier.
  if (!toolkit().pumpInstalled) return;
  Fl::remove_timeout(pumpTimer);
  // The zero delay makes the pump run on the next event pass, where it works out the real waiting
  // time.
  Fl::add_timeout(0, pumpTimer);
}

void widgetCallback(Fl_Widget* widget, void*) {
  ttt object = objectOf(widget);
  // Labels and fields are made without an action, and calling an empty std::function would throw.
  if (object && object->action) object->action(object);
}

void windowCallback(Fl_Widget* widget, void*) {
  // FLTK reports Escape as a close request; only the window manager's close counts.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  ttt object = objectOf(widget);
  // A close handler replaces the default hiding, so the window stays open unless the handler hides
  // it.
  if (object && object->close) {
    object->close(object);
  } else {
    widget->hide();
  }
}

// Labels keep their text inside their own box (FLTK would draw it beside the box otherwise).
Fl_Align alignOf(int align) {
  const Fl_Align inside = FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
  switch (align) {
    // FLTK centres text across the box when neither the left nor the right flag is set.
    case alignCenter: return inside;
    case alignRight: return FL_ALIGN_RIGHT | inside;
    default: return FL_ALIGN_LEFT | inside;
  }
}

// Gives null for a null handle, for one without a widget and for every control, which is how
// isvisible and getrect tell windows from controls.
Fl_Window* windowOf(ttt object) { return object && object->widget ? object->widget->as_window() : nullptr; }

std::string plainListText(const std::string& text) {
  // "@." ends the browser's format codes for the rest of the line.
  return "@." + text;
}

}  // namespace

// The font libraries under FLTK keep their caches for the life of the process; the leak
// checker of sanitizer builds is told so instead of reporting them at every exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\nleak:libfltk.so\n";
}

toolkitState& toolkit() {
  static toolkitState state;
  // Runs on the first call. The timer is built on the clock, so the clock must exist before it.
  if (!state.clock) {
    state.clock = std::make_unique<toolkitClock>(*state.ticks);
    state.timer = std::make_unique<repeatingTimer>(*state.clock);
  }
  return state;
}

ttt toolkitState::make(objectKind kind, Fl_Widget* widget) {
  // Each tttObject has its own allocation, so handles stay valid as more are added, until endapp
  // clears them.
  objects.push_back(std::make_unique<tttObject>());
  ttt object = objects.back().get();
  object->kind = kind;
  object->widget = widget;
  if (widget) {
    widget->user_data(object);
    // This is the default callback; new_window puts windowCallback in its place afterwards.
    widget->callback(widgetCallback, object);
  }
  return object;
}

// The cast cannot check what it gets: user_data must hold a handle or null.
ttt objectOf(Fl_Widget* widget) { return widget ? static_cast<ttt>(widget->user_data()) : nullptr; }

void placeInWindow(ttt object) {
  toolkitState& state = toolkit();
  if (!state.currentWindow) return;
  auto* window = static_cast<Fl_Window*>(state.currentWindow->widget);
  // Callers count y from below the top strip of height contentTop: with contentTop 25, y 10
  // becomes 35. getrect takes the same amount off again.
  object->widget->position(object->widget->x(), object->widget->y() + state.currentWindow->contentTop);
  window->add(object->widget);
}

bool modifierHeld() { return Fl::event_state() & (FL_CTRL | FL_ALT | FL_META); }

int translateKey() {
  // Named keys are matched before the typed text, because several of them produce a control
  // character or no text. Return and the keypad's Enter keep separate codes, 13 and 3.
  switch (Fl::event_key()) {
    case FL_BackSpace: return keyBackspace;
    case FL_Tab: return keyTab;
    case FL_Enter: return keyReturn;
    case FL_KP_Enter: return keyEnter;
    case FL_Escape: return keyEscape;
    case FL_Left: return keyLeft;
    case FL_Right: return keyRight;
    case FL_Up: return keyUp;
    case FL_Down: return keyDown;
    case FL_Delete: return keyDelete;
    default: break;
  }
  const char* typed = Fl::event_text();
  const int length = Fl::event_length();
  if (length == 1 && static_cast<unsigned char>(typed[0]) >= 32) return static_cast<unsigned char>(typed[0]);
  // One character beyond ASCII is its code point; several at once (an input method) are none.
  int used = 0;
  if (length > 1) {
    // "é" arrives as two bytes, both are used and 233 is returned. "éa" has three bytes but
    // decoding uses two, so the result is -1.
    const unsigned code = fl_utf8decode(typed, typed + length, &used);
    if (used == length && code >= 128) return int(code);
  }
  return -1;
}

// Application and clock.

bool initapp(const std::string& applicationName) {
  // The X window class is the program's command name ("pendrel"), which desktop entries and
  // window rules match.
  static std::string className;
  className.clear();
  // Passing a negative char to tolower is undefined, so bytes beyond ASCII go through unsigned
  // char.
  for (char c : applicationName) className += char(std::tolower(static_cast<unsigned char>(c)));
  toolkit().applicationName = className;
  Fl_Window::default_xclass(className.c_str());
  // Widgets copy this size when they are constructed, so it has to be set before the first one is
  // made.
  FL_NORMAL_SIZE = 12;
  Fl::scheme("gtk+");
  Fl::visual(FL_RGB);
  fl_open_display();
  toolkitState& state = toolkit();
  // A second call must not start a second pair of timeouts.
  if (!state.pumpInstalled) {
    Fl::add_timeout(0, pumpTimer);
    Fl::add_timeout(mapCheckSeconds, keepShownWindowsMapped);
    state.pumpInstalled = true;
  }
  return fl_display != nullptr;
}

void setprogramicon(const std::vector<uint8_t>& pixels, int size) {
  toolkitState& state = toolkit();
  state.iconPixels = pixels;
  // Fl_RGB_Image refers to the pixels without copying them, so they are kept in the state first.
  // At four bytes a pixel, a size of 32 needs 4096 bytes.
  state.icon = std::make_unique<Fl_RGB_Image>(state.iconPixels.data(), size, size, 4);
  Fl_Window::default_icon(state.icon.get());
}

// Nothing here clears exitRequested, so a call made after exitapp returns at once.
void mainloop() {
  while (!toolkit().exitRequested && Fl::first_window()) Fl::wait();
}

void doevent() { Fl::wait(0.01); }

// Running loops see the flag when their current Fl::wait returns, and runmodal tests it before it
// shows anything.
void breakmodals() { toolkit().modalsBroken = true; }
bool modalsbroken() { return toolkit().modalsBroken; }
int modaldepth() { return toolkit().modalDepth; }

namespace {
void descriptorReadable(int descriptor, void*) {
  for (auto& [watched, handler] : toolkit().watched)
    if (watched == descriptor) handler();
}
}  // namespace

void watchreadable(int descriptor, std::function<void()> handler) {
  toolkit().watched.emplace_back(descriptor, std::move(handler));
  // FLTK keeps one callback for a descriptor and event, so a second registration replaces the
  // first; descriptorReadable then calls every handler stored for that descriptor.
  Fl::add_fd(descriptor, FL_READ, descriptorReadable, nullptr);
}

void exitapp() {
  // The flag is set before the windows are hidden, and either of the two ends a running modal
  // loop. Hiding a window takes it off FLTK's list, which lets the loop below finish.
  toolkit().exitRequested = true;
  while (Fl_Window* window = Fl::first_window()) window->hide();
}

void endapp() {
  toolkitState& state = toolkit();
  while (Fl_Window* window = Fl::first_window()) window->hide();
  // Windows delete their controls; text buffers belong to no widget and go after them.
  for (auto& object : state.objects) {
    // Deleting a window deletes the widgets added to it, so deleting controls here as well would
    // free them twice.
    if (object->kind == objectKind::window) delete object->widget;
  }
  for (auto& object : state.objects) {
    delete object->text;
    delete object->style;
  }
  state.objects.clear();
  // These three would otherwise point at deleted objects, and placeInWindow relies on null to know
  // that there is no window.
  state.currentWindow = nullptr;
  state.currentMenu = nullptr;
  state.currentRadioGroup = nullptr;
}

int64_t currenttime() { return toolkit().clock->currenttime(); }
void settimerfn(timerHandler handler, void* data) {
  toolkit().timer->settimerfn(std::move(handler), data);
  repump();
}
void settimer(int32_t milliseconds) {
  // The timer takes its new interval before repump, so that the pump's next pass works from it.
  toolkit().timer->settimer(milliseconds);
  repump();
}

void setToolkitTickClock(const tickClock& ticks) {
  toolkitState& state = toolkit();
  // Only the address is kept, so `ticks` must outlive its use by the toolkit.
  state.ticks = &ticks;
  state.clock = std::make_unique<toolkitClock>(ticks);
  // This is a fresh timer on the new clock, so settimerfn and settimer have to be called after
  // this function.
  state.timer = std::make_unique<repeatingTimer>(*state.clock);
}

// Windows.

ttt new_window(const std::string& title, rect place, int style) {
  toolkitState& state = toolkit();
  // FLTK adds a new widget to its current group by itself; with none set, the window stays a
  // top-level one.
  Fl_Group::current(nullptr);
  auto* window = new tkWindow(place.x, place.y, place.width, place.height, nullptr);
  // Constructing a window makes it the current group. Ending it leaves the adding of controls to
  // placeInWindow, which also shifts them.
  window->end();
  window->copy_label(title.c_str());
  ttt object = state.make(objectKind::window, window);
  window->owner = object;
  window->callback(windowCallback, object);
  state.currentWindow = object;
  state.currentRadioGroup = nullptr;
  return object;
}

void addto(ttt window) {
  toolkitState& state = toolkit();
  state.currentWindow = window;
  // Without this, radio buttons made next would join a group in the window used before.
  state.currentRadioGroup = nullptr;
}

void show(ttt object) {
  if (!object || !object->widget) return;
  object->widget->show();
}

void hide(ttt object) {
  if (object && object->widget) object->widget->hide();
}

bool isvisible(ttt object) {
  if (!object || !object->widget) return false;
  // A window must have been shown and still be visible. A control below reports just its own flag,
  // which can be true while its window is hidden.
  if (Fl_Window* window = windowOf(object)) return window->shown() && window->visible();
  return object->widget->visible();
}

rect getrect(ttt object) {
  if (!object || !object->widget) return {};
  Fl_Widget* widget = object->widget;
  if (windowOf(object)) return {widget->x(), widget->y(), widget->w(), widget->h()};
  // Undoes the shift made by placeInWindow: y 35 under a contentTop of 25 is reported as 10. A
  // control without a window, or in a window without a handle, is reported as it stands.
  const int top = widget->window() ? objectOf(widget->window()) ? objectOf(widget->window())->contentTop : 0 : 0;
  return {widget->x(), widget->y() - top, widget->w(), widget->h()};
}

void setWindowRect(ttt window, rect place) {
  if (Fl_Window* native = windowOf(window)) native->resize(place.x, place.y, place.width, place.height);
}

void setclose(ttt window, actionfn handler) { window->close = std::move(handler); }
void setredraw(ttt object, redrawfn handler) { object->redrawHandler = std::move(handler); }

// `leave` is a reference that is read again after each pass of events, so the variable behind it
// must live until this returns.
void runmodal(ttt window, const bool& leave) {
  Fl_Window* native = windowOf(window);
  toolkitState& state = toolkit();
  if (!native || state.modalsBroken) return;
  // FLTK applies the modal setting when a window is shown, so one already on the screen is hidden
  // first and shown again.
  if (!native->modal()) {
    native->hide();
    native->set_modal();
  }
  native->show();
  ++state.modalDepth;
  while (!leave && native->shown() && !state.exitRequested && !state.modalsBroken) Fl::wait();
  --state.modalDepth;
  // When `leave` ended the loop the window is still shown, and hiding it is up to the caller.
  if (state.modalsBroken) native->hide();
}

unsigned long getWindowPtr(ttt window) {
  Fl_Window* native = windowOf(window);
  // fl_xid can be asked only about a window that has been shown.
  return native && native->shown() ? static_cast<unsigned long>(fl_xid(native)) : 0;
}

rect screenbounds() {
  int x = 0, y = 0, w = 0, h = 0;
  Fl::screen_xywh(x, y, w, h, 0);
  return {x, y, w, h};
}

void beep() { XBell(fl_display, 0); }

// Controls.

ttt newbutton(const std::string& text, rect place, actionfn action) {
  auto* button = new Fl_Button(place.x, place.y, place.width, place.height);
  // copy_label keeps its own copy of the text; label() would store a pointer into the caller's
  // string.
  button->copy_label(text.c_str());
  ttt object = toolkit().make(objectKind::button, button);
  object->action = std::move(action);
  placeInWindow(object);
  return object;
}

ttt newlabel(const std::string& text, rect place, int align) {
  auto* label = new tkLabel(place.x, place.y, place.width, place.height);
  label->copy_label(text.c_str());
  label->align(alignOf(align));
  ttt object = toolkit().make(objectKind::label, label);
  placeInWindow(object);
  return object;
}

ttt newfield(const std::string& text, rect place) {
  auto* field = new tkField(place.x, place.y, place.width, place.height);
  field->value(text.c_str());
  ttt object = toolkit().make(objectKind::field, field);
  field->owner = object;
  // Keeps FLTK from running widgetCallback on edits; typed changes are reported through keyaction
  // instead.
  field->when(FL_WHEN_NEVER);
  placeInWindow(object);
  return object;
}

ttt newsecretfield(rect place) {
  auto* field = new tkSecretField(place.x, place.y, place.width, place.height);
  ttt object = toolkit().make(objectKind::secretField, field);
  field->owner = object;
  field->when(FL_WHEN_NEVER);
  placeInWindow(object);
  return object;
}

namespace {
ttt makeTextBox(const std::string& text, rect place, bool styled) {
  auto* box = new tkTextBox(place.x, place.y, place.width, place.height);
  ttt object = toolkit().make(objectKind::textbox, box);
  box->owner = object;
  box->when(FL_WHEN_NEVER);
  // The display does not own its buffer, so endapp deletes it.
  object->text = new Fl_Text_Buffer();
  box->buffer(object->text);
  box->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  if (styled) {
    toolkitState& state = toolkit();
    // The first styled box sets up entry 0, black, which letter 'A' selects. A later settextrgb
    // with colour 0 finds this entry and adds none.
    if (state.stylesUsed == 0) {
      state.styles[0] = {FL_BLACK, FL_HELVETICA, FL_NORMAL_SIZE, 0};
      state.styleColours[0] = 0;
      state.stylesUsed = 1;
    }
    object->style = new Fl_Text_Buffer();
    // The box keeps a pointer to the table and is given its full size, so colours that settextrgb
    // adds later need no further call.
    box->highlight_data(object->style, state.styles.data(), maximumTextStyles, 'A', nullptr, nullptr);
    // Connected before the first inserttext, so that the opening text gets its style letters too.
    connectStyles(object);
  }
  placeInWindow(object);
  inserttext(object, text);
  return object;
}
}  // namespace

ttt newtextbox(const std::string& text, rect place) { return makeTextBox(text, place, false); }
ttt newtextboxstyle(const std::string& text, rect place) { return makeTextBox(text, place, true); }

ttt newcheckbox(const std::string& text, rect place, actionfn action) {
  auto* box = new Fl_Check_Button(place.x, place.y, place.width, place.height);
  box->copy_label(text.c_str());
  ttt object = toolkit().make(objectKind::checkbox, box);
  object->action = std::move(action);
  placeInWindow(object);
  return object;
}

ttt newradiogroup() {
  toolkitState& state = toolkit();
  // Starts with no size; newradiobutton stretches it over each button it adds.
  auto* group = new Fl_Group(0, 0, 0, 0);
  group->end();
  ttt object = state.make(objectKind::radiogroup, group);
  placeInWindow(object);
  state.currentRadioGroup = group;
  return object;
}

ttt newradiobutton(const std::string& text, rect place, actionfn action) {
  toolkitState& state = toolkit();
  auto* button = new Fl_Round_Button(place.x, place.y, place.width, place.height);
  // FLTK clears the other radio buttons under the same parent when one is clicked, so the group
  // decides which buttons exclude each other.
  button->type(FL_RADIO_BUTTON);
  button->copy_label(text.c_str());
  ttt object = state.make(objectKind::radiobutton, button);
  object->action = std::move(action);
  Fl_Group* group = state.currentRadioGroup;
  if (!group) {
    placeInWindow(object);
    return object;
  }
  // Makes the same shift as placeInWindow, which cannot be used here because it would add the
  // button to the window instead of the group.
  button->position(place.x, place.y + (state.currentWindow ? state.currentWindow->contentTop : 0));
  // The group spans its buttons so that clicks reach them; its children keep their places.
  if (group->children() == 0) {
    // The Fl_Widget version changes just the group's own rectangle; Fl_Group::resize would move
    // and scale the buttons inside.
    group->Fl_Widget::resize(button->x(), button->y(), button->w(), button->h());
  } else {
    const int left = std::min(group->x(), button->x());
    const int top = std::min(group->y(), button->y());
    const int right = std::max(group->x() + group->w(), button->x() + button->w());
    const int bottom = std::max(group->y() + group->h(), button->y() + button->h());
    // A group at 10,35 of 100x20 joined by a button at 10,60 of 120x20 becomes 120x45 at 10,35.
    group->Fl_Widget::resize(left, top, right - left, bottom - top);
  }
  group->add(button);
  return object;
}

ttt newlistbox(const std::vector<std::string>& items, rect place, actionfn action) {
  auto* list = new tkList(place.x, place.y, place.width, place.height);
  // The action also runs when the user clicks the item that is already selected.
  list->when(FL_WHEN_RELEASE_ALWAYS);
  ttt object = toolkit().make(objectKind::listbox, list);
  object->action = std::move(action);
  placeInWindow(object);
  changelistbox(object, items);
  return object;
}

void changelistbox(ttt list, const std::vector<std::string>& items) {
  auto* browser = static_cast<Fl_Hold_Browser*>(list->widget);
  // The selection goes with the old items, so getlistitem gives -1 until a new one is made.
  browser->clear();
  for (const std::string& item : items) browser->add(plainListText(item).c_str());
}

// Browser lines count from 1 and 0 means no selection, so taking one off gives both the index and
// the -1.
int getlistitem(ttt list) { return static_cast<Fl_Hold_Browser*>(list->widget)->value() - 1; }

void setlistitem(ttt list, int index) {
  auto* browser = static_cast<Fl_Hold_Browser*>(list->widget);
  if (index < 0 || index >= browser->size()) {
    browser->deselect();
    return;
  }
  browser->value(index + 1);
}

void addNativeWidget(Fl_Widget* widget) {
  toolkitState& state = toolkit();
  if (!widget || !state.currentWindow) return;
  auto* window = static_cast<Fl_Window*>(state.currentWindow->widget);
  widget->position(widget->x(), widget->y() + state.currentWindow->contentTop);
  // The window now owns the widget and deletes it in endapp. The widget gets no handle, and its
  // callback and user_data stay as they were.
  window->add(widget);
}

ttt newdrawing(rect place, redrawfn redrawHandler) {
  auto* area = new tkDrawing(place.x, place.y, place.width, place.height);
  ttt object = toolkit().make(objectKind::drawing, area);
  area->owner = object;
  object->redrawHandler = std::move(redrawHandler);
  placeInWindow(object);
  return object;
}

// State of controls.

void settext(ttt object, const std::string& text) {
  if (!object || !object->widget) return;
  switch (object->kind) {
    case objectKind::field:
    case objectKind::secretField:
      static_cast<Fl_Input*>(object->widget)->value(text.c_str());
      break;
    case objectKind::textbox:
      object->text->text("");
      // Text and style buffer must both be empty before inserttext, so that they grow to the same
      // length again.
      if (object->style) object->style->text("");
      inserttext(object, text);
      break;
    default:
      object->widget->copy_label(text.c_str());
      object->widget->redraw();
      // A widget drawn without a box does not paint over its old label; redrawing the parent does.
      if (object->widget->parent()) object->widget->parent()->redraw();
      break;
  }
}

std::string gettext(ttt object) {
  if (!object || !object->widget) return "";
  switch (object->kind) {
    case objectKind::field:
    case objectKind::secretField:
      return static_cast<Fl_Input*>(object->widget)->value();
    case objectKind::textbox: {
      char* all = object->text->text();
      std::string text = all ? all : "";
      // Fl_Text_Buffer::text() returns a malloc'd copy that belongs to the caller.
      free(all);
      return text;
    }
    default:
      return object->widget->label() ? object->widget->label() : "";
  }
}

void checkG(ttt object) {
  // Works for plain, check and radio buttons and ignores other widgets. value() runs no action and
  // leaves the other radio buttons of the group as they are.
  if (auto* button = dynamic_cast<Fl_Button*>(object->widget)) button->value(1);
}
void uncheck(ttt object) {
  if (auto* button = dynamic_cast<Fl_Button*>(object->widget)) button->value(0);
}
bool ischecked(ttt object) {
  auto* button = dynamic_cast<Fl_Button*>(object->widget);
  return button && button->value() != 0;
}

void enable(ttt object) {
  if (object->widget) {
    object->widget->activate();
  } else if (object->bar) {
    // A menu item has no widget of its own. It is looked up by path at each call, because FLTK may
    // move its item array when the menu grows.
    if (Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(object->bar->find_item(object->menuPath.c_str()))) item->activate();
  }
}

void disable(ttt object) {
  if (object->widget) {
    object->widget->deactivate();
  } else if (object->bar) {
    if (Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(object->bar->find_item(object->menuPath.c_str()))) item->deactivate();
  }
}

bool isenabled(ttt object) {
  if (object->widget) return object->widget->active();
  const Fl_Menu_Item* item = object->bar ? object->bar->find_item(object->menuPath.c_str()) : nullptr;
  // An item that cannot be found counts as disabled.
  return item && item->active();
}

void highlight(ttt object) {
  // Taking the focus can move the caret of an FLTK input, so the text is selected afterwards.
  setFocus(object);
  if (object->kind == objectKind::field || object->kind == objectKind::secretField || object->kind == objectKind::textbox)
    selectalltext(object);
}

void setFocus(ttt object) {
  // FLTK refuses the focus to a widget that is hidden or disabled.
  if (object && object->widget) object->widget->take_focus();
}

void redraw(ttt object) {
  if (object && object->widget) object->widget->redraw();
}

void setdata(ttt object, int32_t value) { object->data = value; }
int32_t getdata(ttt object) { return object->data; }
void setExtraData(ttt object, void* pointer) { object->extra = pointer; }
void* getExtraData(ttt object) { return object->extra; }

void setkeydown(ttt object, keyfn filter) { object->keydown = std::move(filter); }
// Marks the key as passed on instead of inserting it here, so the key code given makes no
// difference.
void passOntoField(ttt object, int) { object->passKey = true; }
void setkeyaction(ttt object, actionfn action) { object->keyaction = std::move(action); }
void setmousedown(ttt object, mousefn handler) { object->mousedown = std::move(handler); }
void setmouseup(ttt object, mousefn handler) { object->mouseup = std::move(handler); }
void setmousemove(ttt object, mousefn handler) { object->mousemove = std::move(handler); }
void setmousedrag(ttt object, mousefn handler) { object->mousedrag = std::move(handler); }

bool isAquaInterface() { return false; }

}  // namespace pendrel
