#include "foundation/byte_reader.h"
#include "input/remote_input.h"

namespace pendrel {
namespace {

// How far back the first local-movement time is put, so that injection starts
// unblocked.
constexpr uint32_t unblockedStartTicks = 1800;

}  // namespace

namespace {

// The fields both mouse messages share: a kind, the position and, for kind 0 (an event to
// post), the buttons. Any other kind carries two more shorts the host has no use for.
struct mouseFields {
  int32_t kind = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t buttons = 0;
};

mouseFields readMouseFields(byteReader& reader) {
  mouseFields fields;
  fields.kind = reader.readChar();
  fields.x = reader.readShort();
  fields.y = reader.readShort();
  if (fields.kind != 0) {
    reader.readShort();
    reader.readShort();
  } else {
    fields.buttons = reader.readChar() & 0xFF;
  }
  return fields;
}

}  // namespace

bool remoteInputState::mouseCallBack(const void* message, int32_t length) {
  byteReader reader(message, length);
  const mouseFields fields = readMouseFields(reader);
  if (!reader.ok() || fields.kind != 0) return reader.ok();
  if (reader.remaining() >= 2) setModifierKeys(reader.readShort());
  moveMouse(fields.x, fields.y, fields.buttons);
  return true;
}

bool remoteInputState::pointerCallBack(const void* message, int32_t length) {
  byteReader reader(message, length);
  const mouseFields fields = readMouseFields(reader);
  if (!reader.ok() || fields.kind != 0) return reader.ok();
  moveMouseG(fields.x, fields.y, fields.buttons);
  return true;
}

bool remoteInputState::wheelCallBack(const void* message, int32_t length) {
  byteReader reader(message, length);
  reader.skip(1);
  const int32_t delta = reader.readShort();
  if (!reader.ok()) return false;
  // Only the low byte counts, as a signed number of notches.
  sink_.postScrollWheelEvent(static_cast<int8_t>(delta & 0xFF));
  return true;
}

uint32_t remoteInputState::lastLocalMoveTick() {
  if (lastMouseMoveLocalTime == -1) lastMouseMoveLocalTime = clock_.tickCount() - unblockedStartTicks;
  return static_cast<uint32_t>(lastMouseMoveLocalTime);
}

bool remoteInputState::localUserHasMouse() {
  return clock_.tickCount() - lastLocalMoveTick() < localMousePriorityTicks;
}

void remoteInputState::moveMouse(int32_t x, int32_t y, int buttons) {
  if (localUserHasMouse()) return;
  postMouse(x, y, buttons);
}

void remoteInputState::moveMouseG(int32_t x, int32_t y, int buttons) { postMouse(x, y, buttons); }

void remoteInputState::postMouse(int32_t x, int32_t y, int buttons) {
  if (buttons != lastMouseState) {
    // The system numbers its buttons primary, secondary, middle.
    const bool states[3] = {(buttons & mouseButtonPrimary) != 0, (buttons & mouseButtonSecondary) != 0,
                            (buttons & mouseButtonMiddle) != 0};
    sink_.postMouseEvent(x, y, false, 3, states);
    lastMouseState = buttons;
  }
  const bool primary = (buttons & mouseButtonPrimary) != 0;
  sink_.postMouseEvent(x, y, true, 1, &primary);
  lastMouseX = x;
  lastMouseY = y;
}

void remoteInputState::touchMouse() {
  int32_t x = 0;
  int32_t y = 0;
  if (sink_.readPointer(x, y)) moveMouse(x + 1, y + 1, lastMouseState);
}

bool remoteInputState::noteLocalPointer(int32_t& x, int32_t& y) {
  if (!sink_.readPointer(x, y)) return false;
  if (lastMouseX == -1) lastMouseX = x;
  if (lastMouseY == -1) lastMouseY = y;
  lastLocalMoveTick();
  // Injected events put the pointer exactly on the last position, so only a local hand
  // makes it differ.
  if (localHasMousePriority && (x != lastMouseX || y != lastMouseY)) {
    lastMouseMoveLocalTime = clock_.tickCount();
    lastMouseX = x;
    lastMouseY = y;
  }
  return true;
}

void remoteInputState::releaseInput() {
  // The release goes out even while the local user holds the mouse: a button left down
  // would stay down for good.
  if (lastMouseX != -1 && lastMouseY != -1 && lastMouseState != 0) postMouse(lastMouseX, lastMouseY, 0);
  lastMouseX = -1;
  lastMouseY = -1;
  lastMouseMoveLocalTime = -1;
  setModifier(lastShiftIsDown, false, virtualKeyShift);
  setModifier(lastControlIsDown, false, virtualKeyControl);
  setModifier(lastOptionIsDown, false, virtualKeyOption);
  setModifier(lastCommandIsDown, false, virtualKeyCommand);
  pretendShiftIsUp = false;
}

}  // namespace pendrel
