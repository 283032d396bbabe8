// Keys pressed over the picture become the key messages the host turns back into the same
// keys: characters in character form (shift carried by the character), every other key as
// the host's virtual key code, local modifiers as the host modifiers that post them.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>

#include "tools/varrow/key_translation.h"

namespace pendrel {
namespace {

// These bits combine with | in the expected modifiers, so Control with Shift on a pointer event is
// 8 | 1 = 9.
constexpr int32_t shiftBit = 1, optionBit = 4, commandBit = 8;

// Runs each row through translateKey and expects the character form: the character is filled and
// the key code stays 0. In the control rows the text is a control character such as "\x03", so the
// result has to come from flKey instead, and with Shift held 't' has to become 'T'.
TEST(KeyTranslation, TypedCharactersAndChords) {
  struct example {
    const char* what;
    int flKey;
    const char* text;
    int state;
    // The code point, not the UTF-8 bytes of text: "\xc3\xa9" is expected as 0xe9.
    int32_t character;
    // Shift is missing here even in rows that hold it, because the character already shows it.
    int32_t modifiers;
  };
  const example examples[] = {
      {"letter", 'a', "a", 0, 'a', 0},
      {"capital: shift travels with the character", 'a', "A", FL_SHIFT, 'A', 0},
      {"digit", '1', "1", 0, '1', 0},
      {"shifted sign", '1', "!", FL_SHIFT, '!', 0},
      {"space", ' ', " ", 0, ' ', 0},
      {"accented letter", 0xe9, "\xc3\xa9", 0, 0xe9, 0},
      {"euro sign", 0x20ac, "\xe2\x82\xac", 0, 0x20ac, 0},
      {"control chord: the key, not the control character", 'c', "\x03", FL_CTRL, 'c', commandBit},
      {"control-shift chord", 't', "\x14", FL_CTRL | FL_SHIFT, 'T', commandBit},
      {"alt chord", 'f', "f", FL_ALT, 'f', optionBit},
  };
  for (const auto& e : examples) {
    keyMessage message;
    ASSERT_TRUE(translateKey(e.flKey, e.text, e.state, message)) << e.what;
    EXPECT_EQ(message.character, e.character) << e.what;
    EXPECT_EQ(message.code, 0) << e.what;
    EXPECT_EQ(message.modifiers, e.modifiers) << e.what;
  }
}

// Several of these keys also arrive with text, such as "\r" or "\x7f", and that text must not turn
// into a character. With no character to carry it, Shift has to stay as a bit, as in the up arrow
// row.
TEST(KeyTranslation, SpecialKeysGoAsHostKeyCodes) {
  struct example {
    const char* what;
    int flKey;
    const char* text;
    int state;
    int32_t code;
    int32_t modifiers;
  };
  const example examples[] = {
      {"Return", FL_Enter, "\r", 0, 36, 0},
      {"keypad Enter", FL_KP_Enter, "\r", 0, 76, 0},
      {"Tab", FL_Tab, "\t", 0, 48, 0},
      {"BackSpace", FL_BackSpace, "\b", 0, 51, 0},
      {"Escape", FL_Escape, "\x1b", 0, 53, 0},
      {"forward delete", FL_Delete, "\x7f", 0, 117, 0},
      {"left arrow", FL_Left, "", 0, 123, 0},
      {"right arrow", FL_Right, "", 0, 124, 0},
      {"down arrow", FL_Down, "", 0, 125, 0},
      {"up arrow, shift kept for selecting", FL_Up, "", FL_SHIFT, 126, shiftBit},
      {"Home", FL_Home, "", 0, 115, 0},
      {"End", FL_End, "", 0, 119, 0},
      {"Page Up", FL_Page_Up, "", 0, 116, 0},
      {"Page Down", FL_Page_Down, "", 0, 121, 0},
      {"F1", FL_F + 1, "", 0, 122, 0},
      {"F5", FL_F + 5, "", 0, 96, 0},
      {"F10", FL_F + 10, "", 0, 109, 0},
      {"F12 with control", FL_F + 12, "", FL_CTRL, 111, commandBit},
  };
  for (const auto& e : examples) {
    keyMessage message;
    ASSERT_TRUE(translateKey(e.flKey, e.text, e.state, message)) << e.what;
    EXPECT_EQ(message.character, 0) << e.what;
    EXPECT_EQ(message.code, e.code) << e.what;
    EXPECT_EQ(message.modifiers, e.modifiers) << e.what;
  }
}

// A false result means there is nothing to send, so the contents of message are not looked at. The
// last row sets the upper limit: 0x1f600 does not fit in 16 bits, while the euro sign 0x20ac in
// the first test does.
TEST(KeyTranslation, KeysTheHostCannotUseSendNothing) {
  struct example {
    const char* what;
    int flKey;
    const char* text;
    int state;
  };
  const example examples[] = {
      {"shift alone", FL_Shift_L, "", FL_SHIFT},
      {"control alone", FL_Control_L, "", FL_CTRL},
      {"a character key with only the Super modifier", 'c', "", FL_META},
      {"a key the host has no code for", FL_Print, "", 0},
      {"a character beyond the 16-bit field", 0x1f600, "\xf0\x9f\x98\x80", 0},
  };
  for (const auto& e : examples) {
    keyMessage message;
    EXPECT_FALSE(translateKey(e.flKey, e.text, e.state, message)) << e.what;
  }
}

// The state word of a pointer event also holds the mouse buttons. The last check makes sure that
// FL_BUTTON1 is left out and only the Alt bit comes through.
TEST(KeyTranslation, PointerModifiers) {
  EXPECT_EQ(modifierWord(0), 0);
  EXPECT_EQ(modifierWord(FL_SHIFT), shiftBit);
  EXPECT_EQ(modifierWord(FL_CTRL | FL_SHIFT), commandBit | shiftBit);
  EXPECT_EQ(modifierWord(FL_ALT | FL_BUTTON1), optionBit);
}

}  // namespace
}  // namespace pendrel
