#pragma once
// How the viewer's characters and special key codes become Mac OS virtual keys: a character
// maps to the key and shift state that type it on a US (ANSI) keyboard; a special code
// (function keys, arrows, page keys) goes through myKeyMap.

#include <cstdint>

namespace pendrel {

struct keyStroke {
  int virtualKey = 0;
  bool shift = false;
};

// The character table. Every code it does not know types shifted 8 ('*'), the key the
// viewer has always got for characters a US keyboard cannot type.
keyStroke translateCharacter(int32_t character);

// One pair of myKeyMap; the table ends with a pair whose virtual key is 0.
struct specialKeyPair {
  uint16_t virtualKey;
  uint16_t code;
};
extern const specialKeyPair myKeyMap[];

// The virtual key of a special code: the first myKeyMap pair with that code, or the code
// itself when none has it.
int translateSpecialCode(int32_t code);

}  // namespace pendrel
