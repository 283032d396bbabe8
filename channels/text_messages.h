#pragma once
// Channel 7 of the "communication" stream, the direct instant messages, in both directions:
// a message, its echo and the typing notice. Host and viewer build and read them here.

#include <cstdint>

namespace pendrel {

enum textType : int32_t {
  instantMessageType = 1,      // string text: the peer's message, echoed back at once
  instantMessageEchoType = 2,  // string text: the echo of one's own message
  userIsTypingType = 3,        // no fields
};

enum : int32_t {
  instantMessageLimit = 255,   // characters a sender puts on the wire
  textMessageCapacity = instantMessageLimit + 2,  // type, text, terminator
  // A received text waits in a slot of 202 bytes: 200 characters, a line feed, the terminator.
  textSlotSize = 202,
  textSlotCharacters = 200,
};

// Type 1 or 2 with text cut to instantMessageLimit bytes (never inside a character); out
// holds textMessageCapacity bytes.
int32_t packInstantMessage(uint8_t* out, int32_t type, const char* text);
int32_t packUserIsTyping(uint8_t* out);

// One received channel-7 message. For types with a text, `text` holds it cut to
// textSlotCharacters with a line feed added, as the conversation shows it; `echo` points at
// the whole received text (inside the message) for the answer to a type 1.
struct receivedText {
  int32_t type = 0;
  bool hasText = false;
  char text[textSlotSize] = {};
  const char* echo = "";
};

// False when the message is empty or a text type carries no terminated string.
bool readTextMessage(const uint8_t* data, int32_t length, receivedText& message);

}  // namespace pendrel
