#pragma once
// The event sink: posts mouse, wheel and key events into the local event stream so that
// every application sees them as real input. Keys are named by Mac OS virtual key codes
// (the ANSI keyboard), which is what the viewer's key messages are translated into; the
// modifiers are ordinary keys (shift 56, control 59, option 58, command 55) pressed and
// released around the keys they modify.

#include <cstdint>

namespace pendrel {

// Buttons of a mouse event, in posting order: button 1 is the primary (left) button,
// button 2 the secondary (right) one, button 3 the middle one.
constexpr int maxMouseButtons = 3;

// Virtual key codes of the modifier keys.
constexpr int virtualKeyShift = 56;
constexpr int virtualKeyControl = 59;
constexpr int virtualKeyOption = 58;
constexpr int virtualKeyCommand = 55;

class inputSink {
 public:
  virtual ~inputSink() = default;

  // Posts the state of the first buttonCount buttons (1 to maxMouseButtons; buttons beyond
  // the count keep their state) at (x, y) in global screen coordinates. With updateCursor
  // the pointer moves there first; without it the buttons change where the pointer is.
  virtual void postMouseEvent(int32_t x, int32_t y, bool updateCursor, int buttonCount,
                              const bool* buttonDown) = 0;
  // Scrolls the vertical wheel by delta notches: positive away from the user (up).
  virtual void postScrollWheelEvent(int32_t delta) = 0;
  // Presses or releases one key. character is the character the key stands for (or the key
  // number for keys without one); the sink goes by virtualKey.
  virtual void postKeyboardEvent(int32_t character, int virtualKey, bool down) = 0;
  // Reads the pointer's position in global screen coordinates; false when it cannot.
  virtual bool readPointer(int32_t& x, int32_t& y) = 0;
};

}  // namespace pendrel
