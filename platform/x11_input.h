#pragma once
// The event sink on X11: XTest fakes the pointer, button and key events in the server, so
// every client sees them as the keyboard's and mouse's own.
//
// Virtual keys become X keysyms (command -> Control_L, control -> Control_R, option ->
// Alt_L, shift -> Shift_L); the keycode is looked up in the keyboard's current mapping, and
// a keysym no key carries on its first level gets a spare keycode, given back once idle for a
// while (and when the sink closes). A release
// lets go of the keycode its press used, whatever the mapping did in between. X delivers
// buttons where the pointer is, so every mouse event moves the pointer to its position.

#include <X11/Xlib.h>

#include <chrono>

#include "platform/input.h"

namespace pendrel {

// The keysym the sink posts for a virtual key (what the key types unshifted); NoSymbol for
// virtual keys it has no keysym for. Viewers invert this to send the keys the sink posts.
KeySym keysymOfVirtualKey(int virtualKey);

class x11InputSink final : public inputSink {
 public:
  x11InputSink() = default;
  ~x11InputSink() override;
  x11InputSink(const x11InputSink&) = delete;
  x11InputSink& operator=(const x11InputSink&) = delete;

  // Opens a connection of its own to displayName (null: $DISPLAY). False when the display
  // cannot be opened or has no XTest extension.
  bool open(const char* displayName = nullptr);
  void close();
  bool isOpen() const { return display_ != nullptr; }

  void postMouseEvent(int32_t x, int32_t y, bool updateCursor, int buttonCount,
                      const bool* buttonDown) override;
  void postScrollWheelEvent(int32_t delta) override;
  void postKeyboardEvent(int32_t character, int virtualKey, bool down) override;
  bool readPointer(int32_t& x, int32_t& y) override;

 private:
  static constexpr int virtualKeyCount = 128;
  static constexpr int borrowedSlots = 8;
  // A borrowed keycode stays lent this long after its last use: clients look a key up when
  // they read its event, which can be well after we posted it.
  static constexpr std::chrono::seconds borrowedIdleTime{2};

  struct borrowedKeycode {
    KeyCode keycode = 0;  // 0: slot free
    KeySym keysym = NoSymbol;
    int holders = 0;  // keys down on it
    std::chrono::steady_clock::time_point lastUsed;
  };

  void takeMappingChanges();
  KeyCode keycodeFor(KeySym unshifted, KeySym shifted);
  KeySym firstKeysymOf(KeyCode keycode);
  KeyCode spareKeycode();
  KeyCode borrowKeycode(KeySym unshifted, KeySym shifted);
  void holdBorrowed(KeyCode keycode, int change);
  void giveBackIdleKeycodes(std::chrono::steady_clock::duration idle);

  Display* display_ = nullptr;
  bool buttonDown_[maxMouseButtons] = {};
  // The keycode each virtual key's press used (0: not down).
  KeyCode pressedKeycode_[virtualKeyCount] = {};
  borrowedKeycode borrowed_[borrowedSlots];
};

}  // namespace pendrel
