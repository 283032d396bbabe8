#include "platform/x11_input.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11_error_trap.h"

namespace pendrel {
namespace {

// The X buttons of the system's buttons 1 (primary), 2 (secondary) and 3 (middle).
constexpr unsigned int xButtonOf[maxMouseButtons] = {1, 3, 2};
constexpr unsigned int xButtonWheelUp = 4;
constexpr unsigned int xButtonWheelDown = 5;

struct keyMapping {
  int virtualKey;
  KeySym unshifted;
  KeySym shifted;  // what the key types with shift, for a borrowed keycode
};

// Mac OS virtual keys of the ANSI keyboard and the keysyms they stand for here.
constexpr keyMapping keyMappings[] = {
    {0, XK_a, XK_A},
    {1, XK_s, XK_S},
    {2, XK_d, XK_D},
    {3, XK_f, XK_F},
    {4, XK_h, XK_H},
    {5, XK_g, XK_G},
    {6, XK_z, XK_Z},
    {7, XK_x, XK_X},
    {8, XK_c, XK_C},
    {9, XK_v, XK_V},
    // The viewer types ` and ~ on the key left of 1 on ISO keyboards.
    {10, XK_grave, XK_asciitilde},
    {11, XK_b, XK_B},
    {12, XK_q, XK_Q},
    {13, XK_w, XK_W},
    {14, XK_e, XK_E},
    {15, XK_r, XK_R},
    {16, XK_y, XK_Y},
    {17, XK_t, XK_T},
    {18, XK_1, XK_exclam},
    {19, XK_2, XK_at},
    {20, XK_3, XK_numbersign},
    {21, XK_4, XK_dollar},
    {22, XK_6, XK_asciicircum},
    {23, XK_5, XK_percent},
    {24, XK_equal, XK_plus},
    {25, XK_9, XK_parenleft},
    {26, XK_7, XK_ampersand},
    {27, XK_minus, XK_underscore},
    {28, XK_8, XK_asterisk},
    {29, XK_0, XK_parenright},
    {30, XK_bracketright, XK_braceright},
    {31, XK_o, XK_O},
    {32, XK_u, XK_U},
    {33, XK_bracketleft, XK_braceleft},
    {34, XK_i, XK_I},
    {35, XK_p, XK_P},
    {36, XK_Return, XK_Return},
    {37, XK_l, XK_L},
    {38, XK_j, XK_J},
    {39, XK_apostrophe, XK_quotedbl},
    {40, XK_k, XK_K},
    {41, XK_semicolon, XK_colon},
    {42, XK_backslash, XK_bar},
    {43, XK_comma, XK_less},
    {44, XK_slash, XK_question},
    {45, XK_n, XK_N},
    {46, XK_m, XK_M},
    {47, XK_period, XK_greater},
    {48, XK_Tab, XK_ISO_Left_Tab},
    {49, XK_space, XK_space},
    {50, XK_grave, XK_asciitilde},
    {51, XK_BackSpace, XK_BackSpace},
    {53, XK_Escape, XK_Escape},
    // Command does here what control does on this desktop; control is the other control.
    {54, XK_Control_L, XK_Control_L},
    {55, XK_Control_L, XK_Control_L},
    {56, XK_Shift_L, XK_Shift_L},
    {57, XK_Caps_Lock, XK_Caps_Lock},
    {58, XK_Alt_L, XK_Alt_L},
    {59, XK_Control_R, XK_Control_R},
    {60, XK_Shift_R, XK_Shift_R},
    {61, XK_Alt_R, XK_Alt_R},
    {62, XK_Control_R, XK_Control_R},
    {65, XK_KP_Decimal, XK_KP_Decimal},
    {67, XK_KP_Multiply, XK_KP_Multiply},
    {69, XK_KP_Add, XK_KP_Add},
    {71, XK_Clear, XK_Clear},
    {75, XK_KP_Divide, XK_KP_Divide},
    {76, XK_KP_Enter, XK_KP_Enter},
    {78, XK_KP_Subtract, XK_KP_Subtract},
    {81, XK_KP_Equal, XK_KP_Equal},
    {82, XK_KP_0, XK_KP_0},
    {83, XK_KP_1, XK_KP_1},
    {84, XK_KP_2, XK_KP_2},
    {85, XK_KP_3, XK_KP_3},
    {86, XK_KP_4, XK_KP_4},
    {87, XK_KP_5, XK_KP_5},
    {88, XK_KP_6, XK_KP_6},
    {89, XK_KP_7, XK_KP_7},
    {91, XK_KP_8, XK_KP_8},
    {92, XK_KP_9, XK_KP_9},
    {96, XK_F5, XK_F5},
    {97, XK_F6, XK_F6},
    {98, XK_F7, XK_F7},
    {99, XK_F3, XK_F3},
    {100, XK_F8, XK_F8},
    {101, XK_F9, XK_F9},
    {103, XK_F11, XK_F11},
    {105, XK_F13, XK_F13},
    {107, XK_F14, XK_F14},
    {109, XK_F10, XK_F10},
    {111, XK_F12, XK_F12},
    {113, XK_F15, XK_F15},
    // The Help key sits where other keyboards have Insert.
    {114, XK_Insert, XK_Insert},
    {115, XK_Home, XK_Home},
    {116, XK_Prior, XK_Prior},
    {117, XK_Delete, XK_Delete},
    {118, XK_F4, XK_F4},
    {119, XK_End, XK_End},
    {120, XK_F2, XK_F2},
    {121, XK_Next, XK_Next},
    {122, XK_F1, XK_F1},
    {123, XK_Left, XK_Left},
    {124, XK_Right, XK_Right},
    {125, XK_Down, XK_Down},
    {126, XK_Up, XK_Up},
};

const keyMapping* mappingOf(int virtualKey) {
  for (const keyMapping& mapping : keyMappings)
    if (mapping.virtualKey == virtualKey) return &mapping;
  return nullptr;
}

}  // namespace

KeySym keysymOfVirtualKey(int virtualKey) {
  const keyMapping* mapping = mappingOf(virtualKey);
  return mapping ? mapping->unshifted : NoSymbol;
}

x11InputSink::~x11InputSink() { close(); }

bool x11InputSink::open(const char* displayName) {
  close();
  display_ = XOpenDisplay(displayName);
  if (!display_) return false;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
    close();
    return false;
  }
  // Our fakes must not be held back by another client's grab of the server.
  XTestGrabControl(display_, True);
  return true;
}

void x11InputSink::close() {
  if (!display_) return;
  // Whatever is still held goes up, and borrowed keycodes go back, before we leave.
  for (int key = 0; key < virtualKeyCount; ++key)
    if (pressedKeycode_[key] != 0) postKeyboardEvent(0, key, false);
  giveBackIdleKeycodes(std::chrono::steady_clock::duration::zero());
  for (int i = 0; i < maxMouseButtons; ++i)
    if (buttonDown_[i]) XTestFakeButtonEvent(display_, xButtonOf[i], False, CurrentTime);
  XSync(display_, False);
  XCloseDisplay(display_);
  display_ = nullptr;
  for (bool& down : buttonDown_) down = false;
}

void x11InputSink::postMouseEvent(int32_t x, int32_t y, bool updateCursor, int buttonCount,
                                  const bool* buttonDown) {
  if (!display_) return;
  // X delivers a button where the pointer is, so a button change at (x, y) takes the
  // pointer there first even when the cursor is not to be updated.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  for (int i = 0; i < buttonCount && i < maxMouseButtons; ++i) {
    if (buttonDown[i] == buttonDown_[i]) continue;
    buttonDown_[i] = buttonDown[i];
    XTestFakeButtonEvent(display_, xButtonOf[i], buttonDown[i] ? True : False, CurrentTime);
  }
  XFlush(display_);
}

void x11InputSink::postScrollWheelEvent(int32_t delta) {
  if (!display_) return;
  const unsigned int button = delta > 0 ? xButtonWheelUp : xButtonWheelDown;
  for (int32_t notch = 0; notch < (delta > 0 ? delta : -delta); ++notch) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
  }
  XFlush(display_);
}

void x11InputSink::postKeyboardEvent(int32_t character, int virtualKey, bool down) {
  if (!display_ || virtualKey < 0 || virtualKey >= virtualKeyCount) return;
  const keyMapping* mapping = mappingOf(virtualKey);
  if (!mapping) return;
  takeMappingChanges();
  giveBackIdleKeycodes(borrowedIdleTime);
  KeyCode keycode = pressedKeycode_[virtualKey];
  if (down) {
    if (keycode == 0) {
      keycode = keycodeFor(mapping->unshifted, mapping->shifted);
      if (keycode == 0) return;
      pressedKeycode_[virtualKey] = keycode;
      holdBorrowed(keycode, +1);
    }
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XFlush(display_);
    return;
  }
  if (keycode == 0) {
    // A release without a press of ours (the key went down before we opened): let go of
    // the key that carries the keysym now.
    keycode = XKeysymToKeycode(display_, mapping->unshifted);
    if (keycode == 0) return;
  }
  XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  holdBorrowed(keycode, -1);
  pressedKeycode_[virtualKey] = 0;
  XFlush(display_);
}

void x11InputSink::takeMappingChanges() {
  // The server tells every client when the keyboard mapping changes (a new layout, or a
  // keycode we borrowed); the lookups below must go by the mapping as it is now.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
}

KeyCode x11InputSink::keycodeFor(KeySym unshifted, KeySym shifted) {
  for (borrowedKeycode& slot : borrowed_)
    if (slot.keycode != 0 && slot.keysym == unshifted) return slot.keycode;
  const KeyCode existing = XKeysymToKeycode(display_, unshifted);
  if (existing != 0 && firstKeysymOf(existing) == unshifted) return existing;
  // A keysym found only on a higher level of its key (the keypad's digits sit on the Num
  // Lock level, below the cursor keys) would type that key's first level: lend it a key.
  return borrowKeycode(unshifted, shifted);
}

KeySym x11InputSink::firstKeysymOf(KeyCode keycode) {
  int perKeycode = 0;
  KeySym* syms = XGetKeyboardMapping(display_, keycode, 1, &perKeycode);
  if (!syms) return NoSymbol;
  const KeySym first = perKeycode > 0 ? syms[0] : NoSymbol;
  XFree(syms);
  return first;
}

KeyCode x11InputSink::spareKeycode() {
  int minimum = 0;
  int maximum = 0;
  XDisplayKeycodes(display_, &minimum, &maximum);
  int perKeycode = 0;
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minimum), maximum - minimum + 1, &perKeycode);
  if (!map) return 0;
  // A spare keycode carries no keysym at all; the highest ones usually are.
  int spare = 0;
  for (int keycode = maximum; keycode >= minimum && spare == 0; --keycode) {
    const KeySym* syms = map + (keycode - minimum) * perKeycode;
    bool empty = true;
    for (int i = 0; i < perKeycode; ++i) empty = empty && syms[i] == NoSymbol;
    if (empty) spare = keycode;
  }
  XFree(map);
  return static_cast<KeyCode>(spare);
}

KeyCode x11InputSink::borrowKeycode(KeySym unshifted, KeySym shifted) {
  borrowedKeycode* free = nullptr;
  for (borrowedKeycode& slot : borrowed_)
    if (slot.keycode == 0 && !free) free = &slot;
  if (!free) {
    // Every slot lent: give back the ones no key holds down, whatever their age.
    giveBackIdleKeycodes(std::chrono::steady_clock::duration::zero());
    for (borrowedKeycode& slot : borrowed_)
      if (slot.keycode == 0 && !free) free = &slot;
    if (!free) return 0;
  }
  const KeyCode spare = spareKeycode();
  if (spare == 0) return 0;
  KeySym syms[2] = {unshifted, shifted};
  x11ErrorTrap trap(display_);
  XChangeKeyboardMapping(display_, spare, 2, syms, 1);
  if (trap.failed()) return 0;
  *free = {spare, unshifted, 0, std::chrono::steady_clock::now()};
  return spare;
}

void x11InputSink::holdBorrowed(KeyCode keycode, int change) {
  for (borrowedKeycode& slot : borrowed_) {
    if (slot.keycode != keycode) continue;
    slot.holders = slot.holders + change < 0 ? 0 : slot.holders + change;
    slot.lastUsed = std::chrono::steady_clock::now();
  }
}

void x11InputSink::giveBackIdleKeycodes(std::chrono::steady_clock::duration idle) {
  const auto now = std::chrono::steady_clock::now();
  for (borrowedKeycode& slot : borrowed_) {
    if (slot.keycode == 0 || slot.holders > 0 || now - slot.lastUsed < idle) continue;
    KeySym nothing[2] = {NoSymbol, NoSymbol};
    x11ErrorTrap trap(display_);
    XChangeKeyboardMapping(display_, slot.keycode, 2, nothing, 1);
    slot = {};
  }
}

bool x11InputSink::readPointer(int32_t& x, int32_t& y) {
  if (!display_) return false;
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &windowX, &windowY,
                     &mask))
    return false;
  x = rootX;
  y = rootY;
  return true;
}

}  // namespace pendrel
