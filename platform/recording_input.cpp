/*
 * Turns each input call into a stored event and renders the stored events as text lines for
 * comparison. Events are kept in call order and each fills only the fields of its own kind, the
 * rest staying at their defaults. The pointer position is kept apart from the events: mouse events
 * that update the cursor and local moves both set it, and reading it back is counted but not
 * recorded.
 */
#include "platform/recording_input.h"

namespace pendrel {

std::string recordedInputEvent::text() const {
  switch (what) {
    case kind::mouse: {
      std::string line = "mouse " + std::to_string(x) + "," + std::to_string(y) +
                         (updateCursor ? " move" : " buttons");
      for (int i = 0; i < buttonCount; ++i)
        line += " " + std::to_string(i + 1) + (buttonDown[i] ? ":down" : ":up");
      return line;
    }
    case kind::wheel:
      return "wheel " + std::to_string(delta);
    case kind::key:
      return "key " + std::to_string(virtualKey) + (down ? " down (" : " up (") +
             std::to_string(character) + ")";
  }
  // Reached only if what holds none of the listed kinds.
  return "";
}

void recordingInputSink::postMouseEvent(int32_t x, int32_t y, bool updateCursor, int buttonCount,
                                        const bool* buttonDown) {
  recordedInputEvent event;
  event.what = recordedInputEvent::kind::mouse;
  event.x = x;
  event.y = y;
  event.updateCursor = updateCursor;
  // Clamped to 0..maxMouseButtons so that the loop below stays inside the event's array: -1
  // becomes 0, and a count above the limit loses its last buttons. The caller's buttonDown needs
  // at least as many entries as remain.
  event.buttonCount = buttonCount < 0 ? 0 : (buttonCount > maxMouseButtons ? maxMouseButtons : buttonCount);
  for (int i = 0; i < event.buttonCount; ++i) event.buttonDown[i] = buttonDown[i];
  events_.push_back(event);
  // A buttons-only event records its coordinates but leaves the pointer where it was, so a later
  // readPointer() still gives the last real move.
  if (updateCursor) {
    pointerX_ = x;
    pointerY_ = y;
  }
}

void recordingInputSink::postScrollWheelEvent(int32_t delta) {
  recordedInputEvent event;
  event.what = recordedInputEvent::kind::wheel;
  event.delta = delta;
  events_.push_back(event);
}

void recordingInputSink::postKeyboardEvent(int32_t character, int virtualKey, bool down) {
  recordedInputEvent event;
  event.what = recordedInputEvent::kind::key;
  event.character = character;
  event.virtualKey = virtualKey;
  event.down = down;
  events_.push_back(event);
}

bool recordingInputSink::readPointer(int32_t& x, int32_t& y) {
  ++pointerReads_;
  x = pointerX_;
  y = pointerY_;
  return true;
}

// Leaves no trace in events_, so a test can tell the local user's moves from posted ones: only
// readPointer() shows the change.
void recordingInputSink::movePointerLocally(int32_t x, int32_t y) {
  pointerX_ = x;
  pointerY_ = y;
}

std::vector<std::string> recordingInputSink::texts() const {
  std::vector<std::string> lines;
  lines.reserve(events_.size());
  for (const recordedInputEvent& event : events_) lines.push_back(event.text());
  return lines;
}

}  // namespace pendrel
