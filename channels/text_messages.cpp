/*
 * Builds and reads the instant messages and typing notices of channel 7. Outgoing text is cut to
 * the wire limit, incoming text to the smaller display slot.
 */
#include "channels/text_messages.h"

#include <cstring>

#include "channels/text_cut.h"
#include "foundation/byte_reader.h"
#include "foundation/packing.h"

namespace pendrel {

// A null text is sent as an empty one: the type and a terminator, 2 bytes.
int32_t packInstantMessage(uint8_t* out, int32_t type, const char* text) {
  const char* source = text ? text : "";
  const size_t kept = utf8CutLength(source, instantMessageLimit);
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  stuffMemory(out, &offset, source, static_cast<int32_t>(kept));
  stuffChar(out, &offset, 0);
  return offset;
}

int32_t packUserIsTyping(uint8_t* out) {
  int32_t offset = 0;
  stuffChar(out, &offset, userIsTypingType);
  return offset;
}

bool readTextMessage(const uint8_t* data, int32_t length, receivedText& message) {
  byteReader reader(data, length);
  const int32_t type = reader.readChar();
  if (!reader.ok()) return false;
  message.type = type & 0xFF;
  // Every type except the typing notice must carry a string, unknown types included.
  message.hasText = message.type != userIsTypingType;
  if (!message.hasText) return true;
  const char* text = reader.readStringInPlace();
  if (!reader.ok()) return false;
  const size_t kept = utf8CutLength(text, textSlotCharacters);
  std::memcpy(message.text, text, kept);
  message.text[kept] = '\n';
  message.text[kept + 1] = 0;
  // Points into data, so it is valid only as long as that buffer.
  message.echo = text;
  return true;
}

}  // namespace pendrel
