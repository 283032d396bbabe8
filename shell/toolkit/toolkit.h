#pragma once
// The toolkit every window, control, menu, dialog and timer of the program goes through,
// written on FLTK 1.3. A handle (`ttt`) names a window, control or menu item; it carries an
// integer value (setdata/getdata) and a pointer (setExtraData/getExtraData) for its owner.
// Controls are created in the window made last by new_window (or chosen with addto).
// Coordinates of controls and drawing are relative to their window or control.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ticks.h"
#include "shell/toolkit/clock.h"
#include "shell/toolkit/responder.h"
#include "shell/toolkit/types.h"

class Fl_Widget;

namespace pendrel {

struct tttObject;
using ttt = tttObject*;

using actionfn = std::function<void(ttt)>;
// A key filter receives every key typed into its control; the key is swallowed unless the
// filter hands it on with passOntoField.
using keyfn = std::function<void(ttt, int key)>;
using mousefn = std::function<void(ttt, int buttons, point where)>;
using redrawfn = std::function<void(ttt, rect area)>;

// Key codes handed to key filters: printable characters are themselves, one beyond ASCII its
// Unicode code point. In a control with a key filter, typed text that is no single key (an
// input method's) is swallowed.
enum : int {
  keyEnter = 3,
  keyBackspace = 8,
  keyTab = 9,
  keyReturn = 13,
  keyEscape = 27,
  keyLeft = 28,
  keyRight = 29,
  keyUp = 30,
  keyDown = 31,
  keyDelete = 127,
};

enum alignment : int { alignLeft = 0, alignCenter = 1, alignRight = 2 };
enum windowStyle : int { windowStandard = 0, windowFixed = 1 };
enum drawMode : int { drawCopy = 0, drawXor = 1 };

// Application and clock.
bool initapp(const std::string& applicationName);
// The icon every window of the program shows: size x size pixels of red, green, blue, alpha.
void setprogramicon(const std::vector<uint8_t>& pixels, int size);
// Serves events until no window is shown any more.
void mainloop();
// One pass of pending events (waits at most 10 ms); used inside waiting loops.
void doevent();
// Ends mainloop at its next pass even while windows are shown.
void exitapp();
// Destroys every window, control and menu made so far; their handles become invalid.
void endapp();
// Ends every modal loop that runs (dialogs and runmodal windows) and makes every later one
// return at once, as if its window had been closed; a dialog's text then goes to standard
// error instead. For a program on its way out, so that nothing waits for an answer.
void breakmodals();
bool modalsbroken();
// How many modal loops run now, one inside the other.
int modaldepth();
// Calls handler from the event loop (modal loops included) whenever descriptor is readable.
void watchreadable(int descriptor, std::function<void()> handler);
int64_t currenttime();
void settimerfn(timerHandler handler, void* data);
void settimer(int32_t milliseconds);
// The clock the toolkit reads; tests hand in a clock they move themselves.
void setToolkitTickClock(const tickClock& ticks);

// Windows.
ttt new_window(const std::string& title, rect place, int style = windowStandard);
void addto(ttt window);
void show(ttt object);
void hide(ttt object);
bool isvisible(ttt object);
rect getrect(ttt object);
void setWindowRect(ttt window, rect place);
void setclose(ttt window, actionfn handler);
void setredraw(ttt object, redrawfn handler);
// Serves events until `leave` becomes true or the window is hidden; other windows take no
// input meanwhile. Timers keep firing.
void runmodal(ttt window, const bool& leave);
// The native (X11) window id; 0 while the window was never shown.
unsigned long getWindowPtr(ttt window);
// The main screen: left, top, width, height.
rect screenbounds();
void beep();

// Controls.
ttt newbutton(const std::string& text, rect place, actionfn action);
ttt newlabel(const std::string& text, rect place, int align = alignLeft);
ttt newfield(const std::string& text, rect place);
// A one-line field that shows a bullet for each character it holds.
ttt newsecretfield(rect place);
ttt newtextbox(const std::string& text, rect place);
// A multi-line box whose text carries colours (settextrgb before inserttext).
ttt newtextboxstyle(const std::string& text, rect place);
ttt newcheckbox(const std::string& text, rect place, actionfn action);
// Radio buttons made after newradiogroup belong to it until the next group.
ttt newradiogroup();
ttt newradiobutton(const std::string& text, rect place, actionfn action);
// Items are shown as plain text, whatever characters they hold.
ttt newlistbox(const std::vector<std::string>& items, rect place, actionfn action);
void changelistbox(ttt list, const std::vector<std::string>& items);
// The selected item's index, or -1.
int getlistitem(ttt list);
void setlistitem(ttt list, int index);
ttt newdrawing(rect place, redrawfn redraw);
// Puts a widget made with FLTK itself into the current window, at its own position.
void addNativeWidget(Fl_Widget* widget);

void settext(ttt object, const std::string& text);
std::string gettext(ttt object);
void checkG(ttt object);
void uncheck(ttt object);
bool ischecked(ttt object);
void enable(ttt object);
void disable(ttt object);
bool isenabled(ttt object);
void highlight(ttt object);
void setFocus(ttt object);
void redraw(ttt object);

void setdata(ttt object, int32_t value);
int32_t getdata(ttt object);
void setExtraData(ttt object, void* pointer);
void* getExtraData(ttt object);

// Text editing on fields and text boxes; offsets count bytes and are clamped to the text.
void selecttext(ttt object, int32_t start, int32_t end);
std::pair<int32_t, int32_t> textselection(ttt object);
void inserttext(ttt object, const std::string& text);
void settextrgb(ttt object, rgb colour);
void cleartext(ttt object);
void copytext(ttt object);
void cuttext(ttt object);
void pastetext(ttt object);
void selectalltext(ttt object);
// The field or text box that has the keyboard focus, or null.
ttt focusedobject();

void setkeydown(ttt object, keyfn filter);
void passOntoField(ttt object, int key);
// Called after the text of a field changed by typing.
void setkeyaction(ttt object, actionfn action);
void setmousedown(ttt object, mousefn handler);
void setmouseup(ttt object, mousefn handler);
void setmousemove(ttt object, mousefn handler);
void setmousedrag(ttt object, mousefn handler);

// Drawing into a window or control: inside its redraw handler, or after drawto.
void drawto(ttt object);
void setrgb(rgb colour);
void setlinewidth(int width);
void setdrawmode(int mode);
void drawline(point from, point to);
void drawrect(rect area);
void fillrect(rect area);
void drawroundrect(rect area, int radius);
void fillroundrect(rect area, int radius);
void drawarc(rect area, int startDegrees, int endDegrees);
void fillarc(rect area, int startDegrees, int endDegrees);
void drawellipse(rect area);
void fillellipse(rect area);
void drawpolygon(const std::vector<point>& corners);
void fillpolygon(const std::vector<point>& corners);
void drawstr(point at, const std::string& text);
point strsize(const std::string& text);
void setpixel(point at);
rgb getpixel(point at);
// Draws width x height pixels of 0x00RRGGBB, rowPixels apart, with the top left at `at`.
void bitblt(const uint32_t* pixels, int width, int height, int rowPixels, point at);
// Limits drawing to `area`; an empty area lifts the limit.
void setclipping(rect area);

// Menus: a bar at the top of a window; items go into the menu made last.
ttt newmenubar(ttt window);
ttt new_menu(const std::string& title);
// key 0 means no shortcut; otherwise Ctrl + the key.
ttt newmenuitem(const std::string& text, char key, actionfn action);
// Whether the system's own menu bar already carries a Quit item (never on X11).
bool isAquaInterface();

// Modal dialogs, through the current responder.
void askok(const std::string& text);
bool askyesno(const std::string& text);
std::optional<std::string> askstring(const std::string& question, const std::string& proposed);
int askbuttonstrings(const std::string& text, const std::string& first, const std::string& second,
                     const std::string& third);
// Null restores the toolkit's own dialogs.
void setDialogResponder(dialogResponder* responder);

// A responder that hands every dialog to the toolkit's current responder, for code that takes
// a dialogResponder.
class toolkitDialogs final : public dialogResponder {
 public:
  void askok(const std::string& text) override { pendrel::askok(text); }
  bool askyesno(const std::string& text) override { return pendrel::askyesno(text); }
  std::optional<std::string> askstring(const std::string& question, const std::string& proposed) override {
    return pendrel::askstring(question, proposed);
  }
  int askbuttonstrings(const std::string& text, const std::string& first, const std::string& second,
                       const std::string& third) override {
    return pendrel::askbuttonstrings(text, first, second, third);
  }
};

}  // namespace pendrel
