#pragma once
// The viewer's mouse, wheel and keys, posted into the local event stream.
//
// One remoteInputState holds everything a session's input needs: the mouse state shared
// with the pointer report, the modifier keys it holds down, and the sink and clock it posts
// and times with. Two sessions (or two test fixtures) each own one.
//
// Entry points for the channel handlers take the received message as the stream layer hands
// it over, (data, length), and read it only through a byteReader bounded by length:
//   channel 2  -> mouseCallBack   (relayed shares: pointerCallBack)
//   channel 3  -> keyCallBack
//   channel 10 -> wheelCallBack
// Each returns false when the message is too short for its fields; nothing is posted then
// beyond what the fields read so far asked for (a key message's modifier word is applied
// before its key is posted).
//
// Time is the 60 Hz tick count: the local user's hold on the mouse lasts 180 ticks.

#include <cstdint>

#include "platform/input.h"
#include "platform/ticks.h"

namespace pendrel {

// Modifier word of the mouse and key messages.
constexpr int modifierShift = 1;
constexpr int modifierControl = 2;
constexpr int modifierOption = 4;
constexpr int modifierCommand = 8;

// Button byte of the mouse message.
constexpr int mouseButtonPrimary = 1;
constexpr int mouseButtonMiddle = 2;
constexpr int mouseButtonSecondary = 4;

// Ticks a local movement holds the viewer's mouse off.
constexpr uint32_t localMousePriorityTicks = 180;

class remoteInputState {
 public:
  remoteInputState(inputSink& sink, const tickClock& clock) : sink_(sink), clock_(clock) {}

  bool mouseCallBack(const void* message, int32_t length);
  bool keyCallBack(const void* message, int32_t length);
  bool wheelCallBack(const void* message, int32_t length);
  // The relayed share's pointer handler: the mouse message without a modifier word, posted
  // without the local user's priority.
  bool pointerCallBack(const void* message, int32_t length);

  // Posts a position and button byte, unless the local user moved the mouse in the last
  // 180 ticks.
  void moveMouse(int32_t x, int32_t y, int buttons);
  // moveMouse without the local user's priority (relayed shares).
  void moveMouseG(int32_t x, int32_t y, int buttons);
  // Nudges the pointer by one pixel, so the viewer gets a first pointer report.
  void touchMouse();
  // Brings the posted modifier keys in line with a modifier word.
  void setModifierKeys(int modifiers);
  // Types one character, with the command key held when command is set.
  void postKeyEvent(int32_t character, bool command);

  // The pointer report's part: reads the local pointer into x and y and, with
  // localHasMousePriority set, takes a position that differs from the last one as the local
  // user's hand on the mouse. False when the pointer cannot be read.
  bool noteLocalPointer(int32_t& x, int32_t& y);

  // Session end: lets go of every button and modifier key still held and forgets the mouse
  // state, so the next session starts unblocked.
  void releaseInput();

  // The preference "localhasmousepriority".
  bool localHasMousePriority = false;

  // Mouse state: last position posted or seen locally (-1 until known), last button byte
  // posted, tick of the last local movement (-1 until first needed).
  int32_t lastMouseX = -1;
  int32_t lastMouseY = -1;
  int lastMouseState = 0;
  int64_t lastMouseMoveLocalTime = -1;

  // Modifier keys as posted.
  bool lastShiftIsDown = false;
  bool lastControlIsDown = false;
  bool lastOptionIsDown = false;
  bool lastCommandIsDown = false;
  // Set while a digit is typed: the viewer's shift would turn it into a sign.
  bool pretendShiftIsUp = false;

 private:
  void postMouse(int32_t x, int32_t y, int buttons);
  bool localUserHasMouse();
  uint32_t lastLocalMoveTick();
  void setModifier(bool& recorded, bool wanted, int virtualKey);
  void typeKey(int32_t character, int virtualKey);

  inputSink& sink_;
  const tickClock& clock_;
};

}  // namespace pendrel
