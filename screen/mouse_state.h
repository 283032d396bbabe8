#pragma once
// The mouse state that the pointer report of the screen sender and the injection of the
// viewer's mouse share. A local hand on the mouse is noticed by the pointer report (the pointer
// is no longer where the last injected event put it) and holds off injection for a while.
// Times are 60 Hz ticks.

#include <cstdint>

namespace pendrel {

struct mouseState {
  int32_t lastMouseX = -1;  // last position posted or seen locally; -1 until first set
  int32_t lastMouseY = -1;
  int32_t lastMouseState = 0;               // last button byte posted
  int64_t lastMouseMoveLocalTime = -1;      // tick of the last local movement; -1 until first set
  bool localHasMousePriority = false;       // the preference "localhasmousepriority"

  // The state a session starts with: nothing known about the pointer.
  void resetPositions() {
    lastMouseX = -1;
    lastMouseY = -1;
    lastMouseMoveLocalTime = -1;
  }
};

// Ticks after the last local movement during which the viewer's mouse is held off.
constexpr uint32_t localMouseHoldTicks = 180;

}  // namespace pendrel
