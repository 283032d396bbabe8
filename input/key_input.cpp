#include "foundation/byte_reader.h"
#include "input/key_translation.h"
#include "input/remote_input.h"

namespace pendrel {
namespace {

constexpr int virtualKeyReturn = 36;
constexpr int virtualKeyKeypadEnter = 76;
constexpr int virtualKeyEscape = 53;
constexpr int32_t keypadEnterCharacter = 0x2324;

// The key a key message's character types; three keys differ from the character table.
keyStroke keyMessageStroke(int32_t c) {
  if (c == '\n') return {virtualKeyReturn, false};
  if (c == keypadEnterCharacter) return {virtualKeyKeypadEnter, false};
  if (c == 27) return {virtualKeyEscape, false};
  return translateCharacter(c);
}

}  // namespace

void remoteInputState::setModifier(bool& recorded, bool wanted, int virtualKey) {
  if (recorded == wanted) return;
  recorded = wanted;
  sink_.postKeyboardEvent(virtualKey, virtualKey, wanted);
}

void remoteInputState::setModifierKeys(int modifiers) {
  setModifier(lastShiftIsDown, (modifiers & modifierShift) != 0 && !pretendShiftIsUp, virtualKeyShift);
  setModifier(lastControlIsDown, (modifiers & modifierControl) != 0, virtualKeyControl);
  setModifier(lastOptionIsDown, (modifiers & modifierOption) != 0, virtualKeyOption);
  setModifier(lastCommandIsDown, (modifiers & modifierCommand) != 0, virtualKeyCommand);
}

void remoteInputState::typeKey(int32_t character, int virtualKey) {
  sink_.postKeyboardEvent(character, virtualKey, true);
  sink_.postKeyboardEvent(character, virtualKey, false);
}

bool remoteInputState::keyCallBack(const void* message, int32_t length) {
  byteReader reader(message, length);
  const int32_t character = reader.readShort() & 0xFFFF;
  if (!reader.ok()) return false;
  if (character == 0) {
    const int32_t code = reader.readShort() & 0xFFFF;
    if (!reader.ok()) return false;
    if (reader.remaining() >= 2) setModifierKeys(reader.readShort());
    if (code != 0) {
      const int key = translateSpecialCode(code);
      typeKey(key, key);
    }
    pretendShiftIsUp = false;
    return true;
  }
  if (character >= '0' && character <= '9') pretendShiftIsUp = true;
  if (reader.remaining() >= 2) setModifierKeys(reader.readShort());
  const keyStroke stroke = keyMessageStroke(character);
  // A shift the viewer already holds stays as it is: pressing it again and letting it go
  // would leave the viewer's shift released while we still count it as down.
  const bool pressShift = stroke.shift && !pretendShiftIsUp && !lastShiftIsDown;
  if (pressShift) sink_.postKeyboardEvent(virtualKeyShift, virtualKeyShift, true);
  typeKey(stroke.virtualKey, stroke.virtualKey);
  if (pressShift) sink_.postKeyboardEvent(virtualKeyShift, virtualKeyShift, false);
  pretendShiftIsUp = false;
  return true;
}

void remoteInputState::postKeyEvent(int32_t character, bool command) {
  const keyStroke stroke = translateCharacter(character);
  // Modifiers the viewer holds already stay held, for the same reason as in keyCallBack.
  const bool pressCommand = command && !lastCommandIsDown;
  const bool pressShift = stroke.shift && !lastShiftIsDown;
  if (pressCommand) sink_.postKeyboardEvent(0, virtualKeyCommand, true);
  if (pressShift) sink_.postKeyboardEvent(0, virtualKeyShift, true);
  typeKey(character, stroke.virtualKey);
  if (pressShift) sink_.postKeyboardEvent(0, virtualKeyShift, false);
  if (pressCommand) sink_.postKeyboardEvent(0, virtualKeyCommand, false);
}

}  // namespace pendrel
