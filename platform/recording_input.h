#pragma once
// An event sink that posts nothing and keeps the exact sequence of events it was given, for
// tests and the fuzz target. Its pointer follows the moves it is given, and a test can move
// it by hand to play the local user.

#include <string>
#include <vector>

#include "platform/input.h"

namespace pendrel {

struct recordedInputEvent {
  enum class kind { mouse, wheel, key };
  kind what = kind::mouse;
  int32_t x = 0;
  int32_t y = 0;
  bool updateCursor = false;
  int buttonCount = 0;
  bool buttonDown[maxMouseButtons] = {};
  int32_t delta = 0;
  int32_t character = 0;
  int virtualKey = 0;
  bool down = false;

  // One line per event, e.g. "mouse 10,20 move 1:down", "mouse 10,20 buttons 1:up 2:down 3:up",
  // "wheel 3", "key 56 down (56)". Tests compare sequences of these.
  std::string text() const;
};

class recordingInputSink final : public inputSink {
 public:
  void postMouseEvent(int32_t x, int32_t y, bool updateCursor, int buttonCount,
                      const bool* buttonDown) override;
  void postScrollWheelEvent(int32_t delta) override;
  void postKeyboardEvent(int32_t character, int virtualKey, bool down) override;
  bool readPointer(int32_t& x, int32_t& y) override;

  // The local user's hand: puts the pointer somewhere without posting anything.
  void movePointerLocally(int32_t x, int32_t y);
  const std::vector<recordedInputEvent>& events() const { return events_; }
  uint32_t pointerReads() const { return pointerReads_; }
  std::vector<std::string> texts() const;
  void clear() { events_.clear(); }

 private:
  std::vector<recordedInputEvent> events_;
  int32_t pointerX_ = 0;
  int32_t pointerY_ = 0;
  uint32_t pointerReads_ = 0;
};

}  // namespace pendrel
