#include "tools/varrow/key_translation.h"

#include <FL/Enumerations.H>
#include <X11/Xutil.h>

#include "platform/input.h"
#include "tools/varrow/key_table.h"

namespace pendrel {
namespace {

// The host's four modifier keys with their bits in the modifier word.
struct hostModifier {
  int virtualKey;
  int32_t bit;
};
constexpr hostModifier hostModifiers[] = {
    {virtualKeyShift, 1}, {virtualKeyControl, 2}, {virtualKeyOption, 4}, {virtualKeyCommand, 8}};

// The bit of the host modifier that posts this keysym; 0 when none does.
int32_t modifierBitOf(unsigned long keysym) {
  for (const auto& modifier : hostModifiers)
    if (hostKeysymOf(modifier.virtualKey) == keysym) return modifier.bit;
  return 0;
}

// Modifier keys pressed alone send nothing: their state travels in every modifier word.
bool isModifierKey(unsigned long keysym) { return IsModifierKey(keysym); }

constexpr unsigned long shiftKeysym = 0xffe1;    // Shift_L
constexpr unsigned long controlKeysym = 0xffe3;  // Control_L
constexpr unsigned long altKeysym = 0xffe9;      // Alt_L

// The first character of UTF-8 text; 0 when there is none or it does not fit the 16-bit
// character field of the key message.
int32_t firstCharacter(const char* text) {
  if (!text || !*text) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (bytes[0] < 0x80) return bytes[0];
  if ((bytes[0] & 0xE0) == 0xC0 && (bytes[1] & 0xC0) == 0x80) return (bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F);
  if ((bytes[0] & 0xF0) == 0xE0 && (bytes[1] & 0xC0) == 0x80 && (bytes[2] & 0xC0) == 0x80)
    return (bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
  return 0;
}

bool printable(int32_t character) { return character >= 0x20 && character != 0x7F; }

}  // namespace

int32_t modifierWord(int eventState) {
  // Each local modifier is the host modifier that posts its left-hand keysym.
  int32_t word = 0;
  if (eventState & FL_SHIFT) word |= modifierBitOf(shiftKeysym);
  if (eventState & FL_CTRL) word |= modifierBitOf(controlKeysym);
  if (eventState & FL_ALT) word |= modifierBitOf(altKeysym);
  return word;
}

bool translateKey(int flKey, const char* text, int eventState, keyMessage& out) {
  const int32_t modifiers = modifierWord(eventState);
  const int32_t shiftBit = modifierBitOf(shiftKeysym);
  // A chord (Control-C, Alt-F) goes as the key's own character with the chord's modifiers;
  // what the chord typed locally (a control character) means nothing to the host.
  if ((eventState & (FL_CTRL | FL_ALT)) && flKey >= 0x20 && flKey < 0x7F) {
    int32_t character = flKey;
    if ((eventState & FL_SHIFT) && character >= 'a' && character <= 'z') character -= 'a' - 'A';
    out = {character, 0, modifiers & ~shiftBit};
    return true;
  }
  // A typed character carries its own shift state: the host presses shift for it as needed.
  const int32_t character = firstCharacter(text);
  if (printable(character)) {
    out = {character, 0, modifiers & ~shiftBit};
    return true;
  }
  // Everything else (Return, Tab, arrows, function keys, ...) goes as the host's key code.
  // Character keys never take this form: the host reads code 8 as keypad Clear, not C.
  if ((flKey >= 0x20 && flKey < 0x7F) || isModifierKey(static_cast<unsigned long>(flKey))) return false;
  const int virtualKey = macVirtualKeyFor(static_cast<unsigned long>(flKey));
  if (virtualKey < 0) return false;
  out = {0, virtualKey, modifiers};
  return true;
}

}  // namespace pendrel
