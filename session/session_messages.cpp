/*
 * Builds and parses session messages as plain byte sequences, with no state kept between calls. A
 * packer starts an offset at 0, lets each stuff call write one field and move the offset on, and
 * returns the final offset as the length to send. On receipt, readStartType takes the first byte
 * of a channel-1 message and the reader for that type takes the fields, so reads must follow the
 * order of the writes. Optional fields come last, where a reader tells their presence from the
 * bytes left.
 */
#include "session/session_messages.h"

#include <cstring>

#include "foundation/packing.h"

namespace pendrel {

namespace {

// Reads a string and keeps at most capacity - 1 of its characters; fails only when the
// message holds no terminated string.
bool readStringCut(byteReader& reader, char* destination, size_t capacity) {
  const char* text = reader.readStringInPlace();
  if (!reader.ok()) {
    // A failed read still leaves a valid empty string behind.
    destination[0] = 0;
    return false;
  }
  const size_t length = std::strlen(text);
  // One place is kept for the terminator: with a capacity of 200, a text of 250 characters keeps
  // 199 and the zero goes to index 199. The cut shortens just the copy; the reader has taken the
  // whole string, so the next field is still read from its right place.
  const size_t kept = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(destination, text, kept);
  destination[kept] = 0;
  return true;
}

// Null text is sent as an empty string. The returned offset is also where a caller may append
// further fields, as packUserMessage does.
int32_t typeAndString(uint8_t* out, int32_t type, const char* text) {
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  stuffString(out, &offset, text ? text : "");
  return offset;
}

// The value is assigned even when the message was too short, so callers must look at the result
// before using it.
bool readOneChar(byteReader& reader, int32_t& value) {
  value = reader.readChar();
  return reader.ok();
}

int32_t flag01(int32_t value) { return value ? 1 : 0; }

}  // namespace

// Channels without a case of their own, and numbers that are no channel, get 0 and so have no
// limit.
int32_t channelAllowance(int channel) {
  switch (channel) {
    case displayChannel: return 1;  // raised to the viewer's wish when it reports ready
    case fileChannel: return 5;
    case cameraChannel: return 1;
    default: return 0;
  }
}

int32_t readStartType(byteReader& reader) {
  const int32_t type = reader.readChar();
  // The mask keeps types above 127 positive: 233 held in a signed char is -23, and -23 & 0xFF is
  // 233 again. Masked types lie in 0 to 255, so -1 cannot be mistaken for one.
  return reader.ok() ? (type & 0xFF) : -1;
}

int32_t packAck(uint8_t* out, int channel) {
  int32_t offset = 0;
  stuffChar(out, &offset, ackType);
  stuffChar(out, &offset, channel);
  return offset;
}
bool readAck(byteReader& reader, int32_t& channel) { return readOneChar(reader, channel); }

int32_t packUserMessage(uint8_t* out, const char* text, int32_t flag) {
  int32_t offset = typeAndString(out, userMessageType, text);
  stuffLong(out, &offset, flag);
  return offset;
}
bool readUserMessage(byteReader& reader, userMessageText& message) {
  if (!readStringCut(reader, message.text, sizeof message.text)) return false;
  // The flag needs four whole bytes. With one to three bytes left the message is still accepted,
  // with hasFlag false and flag 0.
  message.hasFlag = reader.remaining() >= 4;
  message.flag = message.hasFlag ? reader.readLong() : 0;
  return true;
}

int32_t packPassWordChallenge(uint8_t* out, const char* challenge) {
  return typeAndString(out, passWordChallengeType, challenge);
}
bool readPassWordChallenge(byteReader& reader, char* challenge) {
  return reader.readString(challenge, challengeCapacity);
}

int32_t packPassWordResponse(uint8_t* out, const uint8_t digest[16]) {
  // The seventeenth byte ends the string when the digest itself holds no zero byte.
  char text[17];
  std::memcpy(text, digest, 16);
  text[16] = 0;
  return typeAndString(out, passWordResponseType, text);
}
bool readPassWordResponse(byteReader& reader, char* response) {
  return reader.readString(response, sessionStringCapacity);
}

int32_t packPassWordStatus(uint8_t* out, bool accepted) {
  return packCharMessage(out, passWordStatusType, accepted ? 1 : 0);
}
bool readPassWordStatus(byteReader& reader, int32_t& ok) { return readOneChar(reader, ok); }

int32_t packPassWordEmploy(uint8_t* out, bool on) {
  return packCharMessage(out, passWordEmployType, on ? 1 : 0);
}
bool readPassWordEmploy(byteReader& reader, int32_t& on) { return readOneChar(reader, on); }

int32_t packSecurityFeatures(uint8_t* out, const securityFeaturesMessage& features) {
  int32_t offset = 0;
  stuffChar(out, &offset, securityFeaturesType);
  stuffChar(out, &offset, flag01(features.verifyOut));
  stuffChar(out, &offset, flag01(features.verifyIn));
  stuffChar(out, &offset, flag01(features.encryptOut));
  stuffChar(out, &offset, flag01(features.encryptIn));
  // The announcement is made by length: verifyOut alone with willActivate packs as 6, 1, 0, 0, 0,
  // 1, and without willActivate the final 1 is left out.
  if (features.willActivate) stuffChar(out, &offset, 1);
  return offset;
}
bool readSecurityFeatures(byteReader& reader, securityFeaturesMessage& features) {
  features.verifyOut = reader.readChar();
  features.verifyIn = reader.readChar();
  features.encryptOut = reader.readChar();
  features.encryptIn = reader.readChar();
  // One check covers the four reads above. The flags are kept as received, not reduced to 0 or 1;
  // agreedProtection therefore compares with >= 1.
  if (!reader.ok()) return false;
  // Whatever follows the fourth flag announces type 34; only its presence counts.
  features.willActivate = !reader.atEnd();
  return true;
}

int32_t packScreenDimensions(uint8_t* out, int32_t width, int32_t height, const char* machineType) {
  int32_t offset = 0;
  stuffChar(out, &offset, screenDimensionsType);
  stuffShort(out, &offset, width);
  stuffShort(out, &offset, height);
  stuffString(out, &offset, machineType);
  return offset;
}
bool readScreenDimensions(byteReader& reader, screenDimensionsMessage& dimensions) {
  dimensions.width = reader.readShort();
  dimensions.height = reader.readShort();
  // The numbers are checked before the string is tried, so a false result may leave machineType
  // untouched.
  if (!reader.ok()) return false;
  return readStringCut(reader, dimensions.machineType, sizeof dimensions.machineType);
}

int32_t packViewerReady(uint8_t* out, const viewerReadyMessage& ready) {
  int32_t offset = 0;
  stuffChar(out, &offset, viewerReadyType);
  stuffShort(out, &offset, ready.width);
  stuffShort(out, &offset, ready.height);
  stuffShort(out, &offset, ready.resolution);
  stuffShort(out, &offset, ready.maxOutstanding);
  stuffString(out, &offset, ready.machineType);
  // Must stay the last field, because the reader recognises it by bytes remaining after
  // machineType.
  if (ready.hasSmallSections) stuffChar(out, &offset, ready.smallSections);
  return offset;
}
bool readViewerReady(byteReader& reader, viewerReadyMessage& ready) {
  ready.width = reader.readShort();
  ready.height = reader.readShort();
  ready.resolution = reader.readShort();
  ready.maxOutstanding = reader.readShort();
  if (!reader.ok()) return false;
  if (!readStringCut(reader, ready.machineType, sizeof ready.machineType)) return false;
  ready.hasSmallSections = !reader.atEnd();
  // A message that ends after machineType is complete too; smallSections is then 0.
  ready.smallSections = ready.hasSmallSections ? reader.readChar() : 0;
  return true;
}

int32_t packRefreshRectangle(uint8_t* out, const refreshRectangleMessage& area) {
  int32_t offset = 0;
  stuffChar(out, &offset, refreshRectangleType);
  stuffShort(out, &offset, area.x);
  stuffShort(out, &offset, area.y);
  stuffShort(out, &offset, area.width);
  stuffShort(out, &offset, area.height);
  return offset;
}
// On a short message some fields may already be overwritten, so the area is usable only after a
// true result.
bool readRefreshRectangle(byteReader& reader, refreshRectangleMessage& area) {
  area.x = reader.readShort();
  area.y = reader.readShort();
  area.width = reader.readShort();
  area.height = reader.readShort();
  return reader.ok();
}

int32_t packZoom(uint8_t* out, int32_t factor) { return packCharMessage(out, zoomType, factor); }
bool readZoom(byteReader& reader, int32_t& factor) { return readOneChar(reader, factor); }

int32_t packSlowOptimization(uint8_t* out, bool on) {
  return packCharMessage(out, slowOptimizationType, on ? 1 : 0);
}
bool readSlowOptimization(byteReader& reader, int32_t& on) { return readOneChar(reader, on); }

int32_t packDisconnectRequest(uint8_t* out) { return packBareMessage(out, disconnectRequestType); }

int32_t packPasteText(uint8_t* out, const char* text) {
  char cut[clipBoardCapacity];
  // strncpy writes no terminator when the text fills the space, hence the explicit zero below. At
  // most 5119 characters remain, so with type byte and terminator the message takes 5121 bytes and
  // fits sessionMessageCapacity.
  std::strncpy(cut, text ? text : "", sizeof cut - 1);
  cut[sizeof cut - 1] = 0;
  return typeAndString(out, pasteTextType, cut);
}
bool readPasteText(byteReader& reader, char* text) {
  return readStringCut(reader, text, clipBoardCapacity);
}

int32_t packCopyRequest(uint8_t* out) { return packBareMessage(out, copyRequestType); }

int32_t packCopiedText(uint8_t* out, const char* text) {
  // The extra place is for the terminator: a text of 6000 characters leaves as 5000, making a
  // message of 5002 bytes.
  char cut[copiedTextLimit + 1];
  std::strncpy(cut, text ? text : "", copiedTextLimit);
  cut[copiedTextLimit] = 0;
  return typeAndString(out, copiedTextType, cut);
}
bool readCopiedText(byteReader& reader, char* text) {
  // Same size as the packer's buffer, so a text of the full 5000 characters is not cut again here.
  return readStringCut(reader, text, copiedTextLimit + 1);
}

int32_t packResolution(uint8_t* out, const resolutionMessage& request) {
  int32_t offset = 0;
  stuffChar(out, &offset, resolutionType);
  stuffShort(out, &offset, request.bits);
  stuffShort(out, &offset, request.grey);
  return offset;
}
bool readResolution(byteReader& reader, resolutionMessage& request) {
  request.bits = reader.readShort();
  request.grey = reader.readShort();
  return reader.ok();
}

int32_t packPointerPosition(uint8_t* out, int32_t x, int32_t y) {
  int32_t offset = 0;
  stuffChar(out, &offset, pointerPositionType);
  stuffShort(out, &offset, x);
  stuffShort(out, &offset, y);
  return offset;
}
bool readPointerPosition(byteReader& reader, pointerPositionMessage& position) {
  position.x = reader.readShort();
  position.y = reader.readShort();
  return reader.ok();
}

int32_t packCompressionLevel(uint8_t* out, int32_t level) {
  return packCharMessage(out, compressionLevelType, level);
}
bool readCompressionLevel(byteReader& reader, int32_t& level) { return readOneChar(reader, level); }

// The value travels in a single char, so it has to fit in one byte.
int32_t packCharMessage(uint8_t* out, int32_t type, int32_t value) {
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  stuffChar(out, &offset, value);
  return offset;
}
bool readCharMessage(byteReader& reader, int32_t& value) { return readOneChar(reader, value); }

// The type byte is the whole message, so the receiver has nothing to read after readStartType.
int32_t packBareMessage(uint8_t* out, int32_t type) {
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  return offset;
}

int32_t packMouse(uint8_t* out, int32_t x, int32_t y, int32_t buttons, bool hasModifiers,
                  int32_t modifiers) {
  int32_t offset = 0;
  // The kind byte comes first. The message is 6 bytes long without modifiers and 8 with them.
  stuffChar(out, &offset, 0);
  stuffShort(out, &offset, x);
  stuffShort(out, &offset, y);
  stuffChar(out, &offset, buttons);
  if (hasModifiers) stuffShort(out, &offset, modifiers);
  return offset;
}

int32_t packKey(uint8_t* out, int32_t character, int32_t code, bool hasModifiers, int32_t modifiers) {
  int32_t offset = 0;
  stuffShort(out, &offset, character);
  // The code is present only after a zero character, which serves as its marker: character 65
  // without modifiers takes 2 bytes, while character 0 with a code and modifiers takes 6.
  if (character == 0) stuffShort(out, &offset, code);
  if (hasModifiers) stuffShort(out, &offset, modifiers);
  return offset;
}

int32_t packWheel(uint8_t* out, int32_t delta) {
  int32_t offset = 0;
  stuffChar(out, &offset, 0);
  // The delta follows the leading char as a short, which makes the message 3 bytes long.
  stuffShort(out, &offset, delta);
  return offset;
}

int32_t packResetOfVideo(uint8_t* out) {
  std::memset(out, 0, resetOfVideoLength);
  return resetOfVideoLength;
}

bool isResetOfVideo(const uint8_t* data, int32_t length) {
  // The exact length is part of the test: a longer or shorter run of zeros is not a reset.
  // Checking it first also keeps the loop within the ten bytes.
  if (length != resetOfVideoLength) return false;
  for (int32_t i = 0; i < length; ++i)
    if (data[i] != 0) return false;
  return true;
}

}  // namespace pendrel
