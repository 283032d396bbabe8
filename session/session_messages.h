#pragma once
// The messages of the "communication" stream: its eleven channels with their allowances,
// the channel-1 types with one packer and one reader per message, side by side, and the
// viewer-to-host input and host-to-viewer reset messages of the other channels. Host and
// viewer both build and read their messages here, so the byte layout lives in one place.
//
// Packers write into a caller's buffer of at least sessionMessageCapacity bytes and return
// the message length. Readers take a byteReader positioned just after the type byte and
// return false when the message is too short for its fields; they never read past it.

#include <cstdint>

#include "foundation/byte_reader.h"

namespace pendrel {

// Channels of the "communication" stream.
enum sessionChannel : int {
  startChannel = 1,    // negotiation, control and acknowledgements
  mouseChannel = 2,
  keyChannel = 3,
  displayChannel = 4,  // screen tiles, host to viewer
  fileChannel = 5,
  soundChannel = 6,
  textChannel = 7,
  drawChannel = 8,
  textCTChannel = 9,
  wheelChannel = 10,
  cameraChannel = 11,
};
enum : int { firstSessionChannel = 1, lastSessionChannel = 11 };

// Messages that may be outstanding (sent, not yet acknowledged) per channel; 0 is no limit.
int32_t channelAllowance(int channel);

// Size limits of the stream and of the work buffers that received fields are read into.
enum : int32_t {
  communicationMessageSize = 200000,  // send and receive size of the stream
  portTestMessageSize = 200,
  sessionStringCapacity = 200,        // strings read into a work buffer: 199 characters
  challengeCapacity = 256,            // globalLastChallengeS / R: 255 characters
  clipBoardCapacity = 5120,           // received clipboard text: 5119 characters
  copiedTextLimit = 5000,             // copied text sent to the viewer is cut to this
  sessionMessageCapacity = 5200,      // the longest message a packer here builds
};

// Channel-1 message types.
// The host's refusal of a second viewer (a user message before its disconnect request).
inline constexpr const char* secondViewerRefusalText = "There is already a connection to that desktop.  Try again later.";

enum startType : int32_t {
  ackType = 0,
  userMessageType = 1,
  passWordChallengeType = 2,
  passWordResponseType = 3,
  passWordStatusType = 4,
  passWordEmployType = 5,
  securityFeaturesType = 6,
  screenDimensionsType = 7,
  viewerReadyType = 8,
  refreshRectangleType = 13,
  zoomType = 14,
  changeVerificationType = 15,
  slowOptimizationType = 16,
  disconnectRequestType = 17,
  pasteTextType = 18,
  copyRequestType = 19,
  copiedTextType = 20,
  pauseDisplayType = 29,
  willPlaySoundType = 30,
  resolutionType = 31,
  willPlayVideoType = 32,
  cameraDepthType = 33,
  activateSecurityFeaturesType = 34,
  pointerPositionType = 36,
  sendPointerType = 37,
  supports24BitResType = 38,
  compressionLevelType = 39,
  screenRefreshEndType = 40,
  screenUpdateFinishedType = 41,
  supportsScreenSyncType = 43,
  monitorSettingChangedType = 44,
  supportsPalmVideoType = 46,
  supportsPalmVideo2Type = 47,
  firstFrameFinishedType = 100,
  palmVideoSectionType = 233,
  cameraFrameEndType = 234,
};

// The type byte of a channel-1 message, read as the unsigned value it is sent as; -1 when
// the message is empty.
int32_t readStartType(byteReader& reader);

// ---- messages with several fields

struct userMessageText {
  char text[sessionStringCapacity] = {};
  int32_t flag = 0;
  bool hasFlag = false;  // the flag is optional on receipt
};

struct securityFeaturesMessage {
  int32_t verifyOut = 0;
  int32_t verifyIn = 0;
  int32_t encryptOut = 0;
  int32_t encryptIn = 0;
  // The trailing 1: the sender follows with type 34, so the receiver waits for it before
  // applying its inbound flags. Absent: apply all four at once.
  bool willActivate = false;
};

struct screenDimensionsMessage {
  int32_t width = 0;
  int32_t height = 0;
  char machineType[sessionStringCapacity] = {};
};

struct viewerReadyMessage {
  int32_t width = 0;        // largest area wanted; 0 or less: the whole screen
  int32_t height = 0;
  int32_t resolution = 0;   // 0 keeps the current depth
  int32_t maxOutstanding = 0;
  char machineType[sessionStringCapacity] = {};
  bool hasSmallSections = false;
  int32_t smallSections = 0;  // 1: sections 41 rows high
};

struct refreshRectangleMessage {
  int32_t x = 0;  // signed
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct resolutionMessage {
  int32_t bits = 0;
  int32_t grey = 0;
};

struct pointerPositionMessage {
  int32_t x = 0;
  int32_t y = 0;
};

// ---- channel 1, one packer and one reader per message

int32_t packAck(uint8_t* out, int channel);
bool readAck(byteReader& reader, int32_t& channel);

int32_t packUserMessage(uint8_t* out, const char* text, int32_t flag);
bool readUserMessage(byteReader& reader, userMessageText& message);

int32_t packPassWordChallenge(uint8_t* out, const char* challenge);
bool readPassWordChallenge(byteReader& reader, char* challenge /* challengeCapacity */);

// The 16-byte digest as a string: it ends at the digest's first zero byte.
int32_t packPassWordResponse(uint8_t* out, const uint8_t digest[16]);
bool readPassWordResponse(byteReader& reader, char* response /* sessionStringCapacity */);

int32_t packPassWordStatus(uint8_t* out, bool accepted);
bool readPassWordStatus(byteReader& reader, int32_t& ok);

int32_t packPassWordEmploy(uint8_t* out, bool on);
bool readPassWordEmploy(byteReader& reader, int32_t& on);

int32_t packSecurityFeatures(uint8_t* out, const securityFeaturesMessage& features);
bool readSecurityFeatures(byteReader& reader, securityFeaturesMessage& features);

int32_t packScreenDimensions(uint8_t* out, int32_t width, int32_t height, const char* machineType);
bool readScreenDimensions(byteReader& reader, screenDimensionsMessage& dimensions);

int32_t packViewerReady(uint8_t* out, const viewerReadyMessage& ready);
bool readViewerReady(byteReader& reader, viewerReadyMessage& ready);

int32_t packRefreshRectangle(uint8_t* out, const refreshRectangleMessage& area);
bool readRefreshRectangle(byteReader& reader, refreshRectangleMessage& area);

int32_t packZoom(uint8_t* out, int32_t factor);
bool readZoom(byteReader& reader, int32_t& factor);

int32_t packSlowOptimization(uint8_t* out, bool on);
bool readSlowOptimization(byteReader& reader, int32_t& on);

int32_t packDisconnectRequest(uint8_t* out);

int32_t packPasteText(uint8_t* out, const char* text);
bool readPasteText(byteReader& reader, char* text /* clipBoardCapacity */);

int32_t packCopyRequest(uint8_t* out);

// Cut to copiedTextLimit characters.
int32_t packCopiedText(uint8_t* out, const char* text);
bool readCopiedText(byteReader& reader, char* text /* copiedTextLimit + 1 */);

int32_t packResolution(uint8_t* out, const resolutionMessage& request);
bool readResolution(byteReader& reader, resolutionMessage& request);

int32_t packPointerPosition(uint8_t* out, int32_t x, int32_t y);
bool readPointerPosition(byteReader& reader, pointerPositionMessage& position);

int32_t packCompressionLevel(uint8_t* out, int32_t level);
bool readCompressionLevel(byteReader& reader, int32_t& level);

// The many messages made of the type and one char: pause display (29), will play sound
// (30), will play video (32), camera depth (33), send pointer (37), supports 24-bit (38),
// supports screen sync (43), supports handheld video (46, 47), first frame finished (100),
// camera frame end (234, host form).
int32_t packCharMessage(uint8_t* out, int32_t type, int32_t value);
bool readCharMessage(byteReader& reader, int32_t& value);

// Messages that are the type byte alone: 17, 19, 34, 40, 41, 44, 234 (viewer form).
int32_t packBareMessage(uint8_t* out, int32_t type);

// ---- other channels

// Channel 2, kind 0: an event to inject; modifiers are sent when hasModifiers.
int32_t packMouse(uint8_t* out, int32_t x, int32_t y, int32_t buttons, bool hasModifiers,
                  int32_t modifiers);
// Channel 3: a character (not 0), or the special-code form when character is 0.
int32_t packKey(uint8_t* out, int32_t character, int32_t code, bool hasModifiers, int32_t modifiers);
// Channel 10: a char (ignored) and the delta.
int32_t packWheel(uint8_t* out, int32_t delta);
// Channel 4: ten zero bytes tell the viewer to discard its picture.
enum : int32_t { resetOfVideoLength = 10 };
int32_t packResetOfVideo(uint8_t* out);
bool isResetOfVideo(const uint8_t* data, int32_t length);
// Channel 5 host announcements at session start: type 8 (2) and type 17 (1).
enum : int32_t { supportsFileManagerType = 8, supportsFileManagerPalmType = 17 };

}  // namespace pendrel
