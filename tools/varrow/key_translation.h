#pragma once
// Turns a key pressed over the remote picture into the host's key message: typed characters
// travel as characters (the host finds the key and shift state that make them), every other
// key as the Mac virtual key code the host posts, found by inverting the host's own key table,
// so viewer and host can never disagree about a key.

#include <cstdint>

namespace pendrel {

// The key message: character not 0 is the character form; otherwise code is a special key.
struct keyMessage {
  int32_t character = 0;
  int32_t code = 0;
  int32_t modifiers = 0;  // bit 0 shift, bit 1 control, bit 2 option, bit 3 command
};

// The modifier word of the host's mouse and key messages for FLTK's event state: each local
// modifier becomes the host modifier that posts the same key (so local Control is the host's
// command key, which the host posts as Control).
int32_t modifierWord(int eventState);

// flKey is FLTK's key number (X keysyms for everything but plain ASCII), text what the key
// typed (UTF-8), eventState the modifiers. False for keys the host has no use for
// (modifiers alone, keys with no Mac counterpart).
bool translateKey(int flKey, const char* text, int eventState, keyMessage& out);

// The key that opens varrow's menu over the picture instead of going to the host.
constexpr int menuKeySym = 0xffbd + 8;  // F8

}  // namespace pendrel
