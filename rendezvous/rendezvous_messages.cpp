/*
 * Packs and unpacks the messages exchanged between a rendezvous client and the service, largely in
 * pairs of a packer and a reader. A packer builds its message through messageWriter, which puts
 * the type byte first, and returns the byte count or -1. On the receiving side readRendezvousType
 * takes the type byte off first; the caller then picks the reader for that type and direction, and
 * that reader takes the fields in the order the packer wrote them. Both sides consult the same
 * size tables through rendezvousBufferSize, so an overlong message is refused when packing and
 * again when reading.
 */
#include "rendezvous/rendezvous_messages.h"

#include <algorithm>
#include <cstring>

#include "foundation/packing.h"
#include "rendezvous/login_digest.h"

namespace pendrel {
namespace {

using direction = rendezvousDirection;

// Each string a service message may carry takes at most this many bytes.
constexpr int32_t stringBytes = rendezvousStringCapacity;
// The figure bounds the whole message, not one field: a message with a single string has room for
// 198 characters, as 1 type byte + 198 + 1 terminator = 200.
constexpr int32_t shortMessageBuffer = 200;  // single-field and short messages

// Gives the largest whole message, type byte included, that a client may send for a type.
// messageWriter and fits() both work from this figure, so an edit here moves what is packed and
// what is accepted together; two ends built with different figures would disagree about long
// messages.
int32_t toServiceBufferSize(int32_t type) {
  switch (type) {
    case loginStatusType:
    case loginEmployType:
    case versionNumberType:
    // The longest of these four is the alternate version number at 5 bytes: type, two-byte
    // version, machine type and one more byte.
    case versionNumberAltType: return 20;
    // Login name and digest text share this space. If the digest text fills its 16 characters, the
    // name can have 215: 1 type byte + 216 + 17 = 234.
    case loginResponseType: return 234;
    case createNewUserType:
    case tryConnectingToShareType: return 400;
    case sendInstantMessageType:
    // Both strings share the space: after the type byte and two terminators, 597 characters remain
    // for the name and the text together.
    case sendInstantMessageEchoType: return 600;
    case roomTextType: return 1000;
    case varerOrudAddShapeType: return 1100;
    case objectDataToUserType: return 21000;
    case addRemoveBuddyType:
    case sendUserIsTypingType:
    case loginChallengeType:
    case changeUserPasswordType:
    case logOffMultipleLocationsType:
    case checkCurrentPasswordType:
    case requestForRoomListType:
    case createRoomType:
    case enterRoomType:
    case leaveRoomType:
    case machineTypeMessageType:
    case inviteControlDesktopType:
    case inviteControlDesktopResponseType:
    case requestControlDesktopType:
    case requestControlDesktopResponseType:
    case advertisementHitType:
    case startAutoDownloadType:
    case shareDisconnectFarreachType:
    case portTestTestPortType:
    case directConnectReportType:
    case failedTwoWayPortAttemptsType: return shortMessageBuffer;
    // A type without an entry gets 0, which makes messageWriter fail and fits() return false. A
    // new message therefore needs a case here, or in the other table, before it can be packed or
    // read.
    default: return 0;
  }
}

// The service's messages are bounded by what the client reads them into: every string
// 1000 bytes, the shape and relayed data by what their client-side originals may carry,
// the lists by the stream's receive size.
int32_t toClientBufferSize(int32_t type) {
  // In the sums below, the leading number is the type byte plus the fixed-width fields, and each
  // stringBytes is the room for one string. For example, directOfferType has 1 type byte + 4 port
  // bytes = 5, then four strings: peer, address, user and password. Adding a field to a message
  // means adding its width here too.
  switch (type) {
    case serviceTextType:
    case buddyRemovedType:
    case friendIsTypingType:
    case loginChallengeType:
    case loginResponseType:
    case versionRefusedType:
    case inviteControlDesktopDeliveryType:
    case relayViewPeerType:
    case relayShareStartType:
    case relayPeerOfflineType: return 1 + stringBytes;
    case instantMessageDeliveryType:
    case instantMessageCopyType:
    case userEnteredRoomType:
    case userLeftRoomType:
    case requestControlDesktopDeliveryType: return 1 + 2 * stringBytes;
    case roomTextDeliveryType: return 1 + 3 * stringBytes;
    case bannerAddressesType: return 1 + 4 * stringBytes;
    case buddyPresenceType:
    case createNewUserResultType:
    case requestResponseDeliveryType: return 2 + stringBytes;
    case inviteResponseDeliveryType: return 2 + 2 * stringBytes;
    // The outcome travels as a two-byte short in this message, hence 1 + 2 = 3, where messages
    // with a one-byte value start from 2.
    case portTestResultType: return 3 + stringBytes;
    case reverseConnectType: return 5 + 2 * stringBytes;
    case directOfferType: return 5 + 4 * stringBytes;
    case updateOfferType: return 5 + 3 * stringBytes;
    // The 6 is type byte, mode byte and four-byte length. Adding the full size of the incoming
    // message means that a shape which fitted on its way to the service also fits when passed on,
    // whatever the length of the room name.
    case varerOrudShapeType: return 6 + stringBytes + toServiceBufferSize(varerOrudAddShapeType);
    // The 7 is type byte, two-byte channel and four-byte length. As with shapes, data accepted
    // from one client cannot become too long for the message that carries it to the other.
    case objectDataFromUserType: return 7 + stringBytes + toServiceBufferSize(objectDataToUserType);
    case loginStatusType:
    case loginEmployType:
    case serviceNoticeType10:
    case currentPasswordResultType:
    // This is the exact size of a type byte and one value byte, so fits() refuses such a message
    // if even one extra byte follows.
    case connectivityResultType: return 2;
    case lanDiscoveryRequestType:
    case lanDiscoveryAnswerType: return 2048;
    case friendsListType:
    case roomListType:
    case youEnteredRoomType:
    case updatePieceType: return rendezvousStreamSize;
    case serviceNoticeType6:
    case invalidLoginType:
    case forceNewPasswordType:
    case loggedInElsewhereType:
    case serviceNoticeType147:
    case relayViewLastFriendType:
    case relayDisplayDeliveredType:
    case closeConnectionType:
    case relayViewerLeftType:
    // These are the same ten types that packBareMessage lists for the client direction; a type
    // added to one place has to be added to the other.
    case relaySharerLeftType: return shortMessageBuffer;
    default: return 0;
  }
}

// Writes one message into (out, capacity), never past the smaller of the capacity and the
// type's own buffer; any field that does not fit, or a string over the limit, spoils it.
class messageWriter {
 public:
  // Fixes the limit once and writes the type byte, so callers add only the fields. A null buffer,
  // a capacity of zero or less, or a type with no buffer size marks the writer failed before
  // anything is written.
  messageWriter(uint8_t* out, int32_t capacity, int32_t type, direction way)
      : out_(out), limit_(std::min(capacity, rendezvousBufferSize(type, way))) {
    if (!out_ || limit_ <= 0) failed_ = true;
    // This must come after the failure test above, because room() is what keeps the write away
    // from a null or too small buffer.
    byte(type);
  }
  // The four fixed and text writers share one pattern: ask room() for the exact width, then let
  // the packing helper write and advance offset_. The number given to room() has to match what the
  // helper writes, or the bounds check loses its meaning.
  void byte(int32_t value) {
    if (room(1)) stuffChar(out_, &offset_, value);
  }
  void shortValue(int32_t value) {
    if (room(2)) stuffShort(out_, &offset_, value);
  }
  void longValue(int32_t value) {
    if (room(4)) stuffLong(out_, &offset_, value);
  }
  // Writes the characters and a terminator, which is why the check asks for length + 1 bytes. Text
  // ends at its first zero byte, so whatever follows one inside a std::string is not sent.
  void string(const char* text) {
    // Packers hand their pointers on unchecked, so null is replaced here before strlen would read
    // through it.
    if (!text) text = "";
    const size_t length = std::strlen(text);
    // A string over the limit spoils the whole message instead of being cut short, so the receiver
    // does not get a name or text that differs from what was asked for.
    if (length > static_cast<size_t>(rendezvousStringLimit)) failed_ = true;
    if (room(static_cast<int32_t>(length) + 1)) stuffString(out_, &offset_, text);
  }
  // Writes raw bytes with no length in front; a packer whose reader needs the length writes it
  // first as a long. Length 0 is allowed even with null data, while a negative length, or null
  // data with a positive length, spoils the message.
  void bytes(const uint8_t* data, int32_t length) {
    if (length < 0 || (length > 0 && !data)) failed_ = true;
    if (room(length)) stuffMemory(out_, &offset_, data, length);
  }
  // The count includes the type byte. After -1 the buffer may still hold the fields written before
  // the failure, so callers have to go by the result and not by the buffer's contents.
  int32_t finish() const { return failed_ ? -1 : offset_; }

 private:
  // Gate for each write. A failure sticks: once one field does not fit, later smaller fields are
  // refused as well, so a message can never come out with a field missing from its middle.
  bool room(int32_t bytes) {
    // Comparing with the space left, instead of adding bytes to offset_, avoids integer overflow
    // for very large lengths. With a limit of 200 and an offset of 195, a four-byte long passes
    // and leaves 1 byte, and a second long then fails.
    if (failed_ || bytes < 0 || bytes > limit_ - offset_) failed_ = true;
    return !failed_;
  }
  uint8_t* out_;
  int32_t limit_;
  int32_t offset_ = 0;
  bool failed_ = false;
};

// A reader's first test: the whole message (type byte included) fits its type's buffer.
bool fits(const byteReader& reader, int32_t type, direction way) {
  // Offset plus remaining is the message's full length wherever the reader stands, so the type
  // byte already taken by readRendezvousType is still counted. A limit of 0 means that the type
  // does not belong to this direction, and the message is refused.
  const int32_t limit = rendezvousBufferSize(type, way);
  return limit > 0 && reader.offset() + reader.remaining() <= limit;
}

// The target must have at least rendezvousStringCapacity bytes. This also applies to the plain
// char pointers that the single-string readers receive, since no size is passed along with them.
bool readText(byteReader& reader, char* into) { return reader.readString(into, rendezvousStringCapacity); }

// Asks only whether the reads so far succeeded. Bytes left over after the last field do not make a
// message fail, provided that it passed fits().
bool done(byteReader& reader) { return reader.ok(); }

// Shared body of the packers whose message is the type byte and one string. There is no check
// between steps because the writer remembers a failure until finish().
int32_t oneString(uint8_t* out, int32_t capacity, int32_t type, direction way, const char* text) {
  messageWriter writer(out, capacity, type, way);
  writer.string(text);
  return writer.finish();
}
// Counterpart of oneString. The size test comes first, so a message over its limit leaves the
// caller's buffer untouched.
bool readOneString(byteReader& reader, int32_t type, direction way, char* into) {
  if (!fits(reader, type, way)) return false;
  return readText(reader, into);
}

// Shared body for two strings, first then second. The order matters, because the receiver tells
// them apart only by position: readTwoStrings puts the first in name and the second in text.
int32_t twoStrings(uint8_t* out, int32_t capacity, int32_t type, direction way, const char* first,
                   const char* second) {
  messageWriter writer(out, capacity, type, way);
  writer.string(first);
  writer.string(second);
  return writer.finish();
}
bool readTwoStrings(byteReader& reader, int32_t type, direction way, nameAndTextFields& fields) {
  if (!fits(reader, type, way)) return false;
  // The second string is read only if the first succeeded, so after a failure fields may be partly
  // filled and should not be used.
  return readText(reader, fields.name) && readText(reader, fields.text);
}

int32_t stringAndByte(uint8_t* out, int32_t capacity, int32_t type, direction way, const char* text,
                      int32_t value) {
  messageWriter writer(out, capacity, type, way);
  writer.string(text);
  writer.byte(value);
  return writer.finish();
}
// Reads what stringAndByte wrote. The fields are assigned before the final check, so they are
// meaningful only when the result is true.
bool readStringAndByte(byteReader& reader, int32_t type, direction way, nameAndByteFields& fields) {
  if (!fits(reader, type, way) || !readText(reader, fields.name)) return false;
  // The mask gives a value from 0 to 255 whether or not readChar returns a signed character: a
  // byte of 200 comes back as 200 and not as -56.
  fields.value = reader.readChar() & 0xFF;
  return done(reader);
}

int32_t oneByte(uint8_t* out, int32_t capacity, int32_t type, direction way, int32_t value) {
  messageWriter writer(out, capacity, type, way);
  writer.byte(value);
  return writer.finish();
}
// The caller's value is overwritten even when the byte could not be read, so the result has to be
// tested before the value is used.
bool readOneByte(byteReader& reader, int32_t type, direction way, int32_t& value) {
  if (!fits(reader, type, way)) return false;
  value = reader.readChar() & 0xFF;
  return done(reader);
}

// A trailing long that older senders leave out: 0 when absent.
int32_t optionalLong(byteReader& reader) { return reader.remaining() >= 4 ? reader.readLong() : 0; }

}  // namespace

int32_t rendezvousBufferSize(int32_t type, rendezvousDirection way) {
  // A direction is needed because some types, such as loginChallengeType, travel both ways with
  // different layouts and limits. Whatever is not toService is looked up as toClient.
  return way == direction::toService ? toServiceBufferSize(type) : toClientBufferSize(type);
}

// Takes the type byte off the front; it has to run exactly once before one of the readers below,
// which start at the first field. Those readers do not check the type themselves, so choosing the
// right one is up to the caller.
int32_t readRendezvousType(byteReader& reader) {
  const int32_t type = reader.readChar();
  // The mask keeps types of 128 and above positive, so that -1 can stand for a failed read without
  // clashing with a real type.
  return reader.ok() ? (type & 0xFF) : -1;
}

// ---- client to service

int32_t packInstantMessage(uint8_t* out, int32_t capacity, const char* recipient, const char* text) {
  return twoStrings(out, capacity, sendInstantMessageType, direction::toService, recipient, text);
}
bool readInstantMessage(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, sendInstantMessageType, direction::toService, fields);
}

// The same type serves for adding and removing, with 1 for add and 0 for remove in the byte after
// the name. The 200-byte limit leaves 197 characters for the name: 1 type byte + 197 + 1
// terminator + 1 flag.
int32_t packAddRemoveBuddy(uint8_t* out, int32_t capacity, const char* name, bool add) {
  return stringAndByte(out, capacity, addRemoveBuddyType, direction::toService, name, add ? 1 : 0);
}
bool readAddRemoveBuddy(byteReader& reader, nameAndByteFields& fields) {
  return readStringAndByte(reader, addRemoveBuddyType, direction::toService, fields);
}

int32_t packUserIsTyping(uint8_t* out, int32_t capacity, const char* name) {
  return oneString(out, capacity, sendUserIsTypingType, direction::toService, name);
}
bool readUserIsTyping(byteReader& reader, char* name) {
  return readOneString(reader, sendUserIsTypingType, direction::toService, name);
}

int32_t packInstantMessageEcho(uint8_t* out, int32_t capacity, const char* sender, const char* text) {
  return twoStrings(out, capacity, sendInstantMessageEchoType, direction::toService, sender, text);
}
bool readInstantMessageEcho(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, sendInstantMessageEchoType, direction::toService, fields);
}

// Carries the login name before the challenge, whereas the service's message of the same type has
// the challenge alone. The receiver must therefore pick the reader by direction as well as by
// type.
int32_t packClientPassWordChallenge(uint8_t* out, int32_t capacity, const char* loginName,
                                    const char* challenge) {
  return twoStrings(out, capacity, loginChallengeType, direction::toService, loginName, challenge);
}
bool readClientPassWordChallenge(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, loginChallengeType, direction::toService, fields);
}

// The digest is sent as text, in the same two-string form as the challenge. The local array has
// room for 16 characters and a terminator, and it only has to live until twoStrings has written it
// into out.
int32_t packClientPassWordResponse(uint8_t* out, int32_t capacity, const char* loginName,
                                   const uint8_t digest[16]) {
  char text[17];
  rendezvousDigestText(digest, text);
  return twoStrings(out, capacity, loginResponseType, direction::toService, loginName, text);
}
// Returns the digest as text in fields.text; comparing it with an expected digest is left to the
// caller.
bool readClientPassWordResponse(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, loginResponseType, direction::toService, fields);
}

// Used in both directions, so the caller says which way it goes. Only the limit differs: 20 bytes
// towards the service and 2 towards the client, and the two-byte message fits both.
int32_t packPassWordStatus(uint8_t* out, int32_t capacity, rendezvousDirection way, bool accepted) {
  return oneByte(out, capacity, loginStatusType, way, accepted ? 1 : 0);
}
bool readPassWordStatus(byteReader& reader, rendezvousDirection way, int32_t& accepted) {
  return readOneByte(reader, loginStatusType, way, accepted);
}
// Has the same shape and the same two limits as the status message above, and differs only in its
// type. The flag is written as exactly 1 or 0.
int32_t packPassWordEmploy(uint8_t* out, int32_t capacity, rendezvousDirection way, bool on) {
  return oneByte(out, capacity, loginEmployType, way, on ? 1 : 0);
}
bool readPassWordEmploy(byteReader& reader, rendezvousDirection way, int32_t& on) {
  return readOneByte(reader, loginEmployType, way, on);
}

// Takes no version from the caller, as both values are constants. The result is 4 bytes: type,
// two-byte version and machine type.
int32_t packVersionNumber(uint8_t* out, int32_t capacity) {
  messageWriter writer(out, capacity, versionNumberType, direction::toService);
  writer.shortValue(rendezvousVersion);
  writer.byte(rendezvousMachineType);
  return writer.finish();
}
bool readVersionNumber(byteReader& reader, versionFields& fields) {
  if (!fits(reader, versionNumberType, direction::toService)) return false;
  fields.version = reader.readShort();
  fields.machineType = reader.readChar() & 0xFF;
  // This form does not carry the value. Setting it to 0 keeps an old value from surviving in a
  // reused struct and lets callers treat both version messages alike.
  fields.sharingApplication = 0;
  return done(reader);
}
// Same layout as the plain version message with one more byte at the end, which
// readVersionNumberAlt stores in sharingApplication. A different type byte tells the two forms
// apart.
int32_t packVersionNumberAlt(uint8_t* out, int32_t capacity) {
  messageWriter writer(out, capacity, versionNumberAltType, direction::toService);
  writer.shortValue(rendezvousAltVersion);
  writer.byte(rendezvousMachineType);
  writer.byte(1);
  return writer.finish();
}
bool readVersionNumberAlt(byteReader& reader, versionFields& fields) {
  if (!fits(reader, versionNumberAltType, direction::toService)) return false;
  fields.version = reader.readShort();
  fields.machineType = reader.readChar() & 0xFF;
  fields.sharingApplication = reader.readChar() & 0xFF;
  return done(reader);
}

int32_t packChangeUserPassword(uint8_t* out, int32_t capacity, const char* password) {
  return oneString(out, capacity, changeUserPasswordType, direction::toService, password);
}
bool readChangeUserPassword(byteReader& reader, char* password) {
  return readOneString(reader, changeUserPasswordType, direction::toService, password);
}

int32_t packLogOffMultipleLocations(uint8_t* out, int32_t capacity, const char* loginName) {
  return oneString(out, capacity, logOffMultipleLocationsType, direction::toService, loginName);
}
bool readLogOffMultipleLocations(byteReader& reader, char* loginName) {
  return readOneString(reader, logOffMultipleLocationsType, direction::toService, loginName);
}

int32_t packCheckCurrentPassword(uint8_t* out, int32_t capacity, const char* password) {
  return oneString(out, capacity, checkCurrentPasswordType, direction::toService, password);
}
bool readCheckCurrentPassword(byteReader& reader, char* password) {
  return readOneString(reader, checkCurrentPasswordType, direction::toService, password);
}

// There is no matching reader: the message is its type byte alone, so nothing is left to read once
// readRendezvousType has run.
int32_t packRequestForRoomList(uint8_t* out, int32_t capacity) {
  return packBareMessage(out, capacity, direction::toService, requestForRoomListType);
}
int32_t packCreateRoom(uint8_t* out, int32_t capacity, const char* room) {
  return oneString(out, capacity, createRoomType, direction::toService, room);
}
bool readCreateRoom(byteReader& reader, char* room) {
  return readOneString(reader, createRoomType, direction::toService, room);
}
int32_t packEnterRoom(uint8_t* out, int32_t capacity, const char* room) {
  return oneString(out, capacity, enterRoomType, direction::toService, room);
}
bool readEnterRoom(byteReader& reader, char* room) {
  return readOneString(reader, enterRoomType, direction::toService, room);
}
// Room and text share the 1000-byte limit: 1 type byte and 2 terminators leave 997 characters for
// both. The delivery to clients adds the user name and has a larger buffer for that.
int32_t packRoomText(uint8_t* out, int32_t capacity, const char* room, const char* text) {
  return twoStrings(out, capacity, roomTextType, direction::toService, room, text);
}
bool readRoomText(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, roomTextType, direction::toService, fields);
}
int32_t packLeaveRoom(uint8_t* out, int32_t capacity, const char* room) {
  return oneString(out, capacity, leaveRoomType, direction::toService, room);
}
bool readLeaveRoom(byteReader& reader, char* room) {
  return readOneString(reader, leaveRoomType, direction::toService, room);
}

// The shape is treated as opaque bytes, with its length in front so that the reader knows how much
// to take. With a five-character room name the other fields use 1 + 6 + 4 + 4 + 1 + 4 = 20 bytes,
// which leaves 1080 of the 1100 for the shape.
int32_t packVarerOrudAddShape(uint8_t* out, int32_t capacity, const char* room, int32_t clientId,
                              int32_t shapeId, int32_t mode, const uint8_t* shape, int32_t length) {
  messageWriter writer(out, capacity, varerOrudAddShapeType, direction::toService);
  writer.string(room);
  writer.longValue(clientId);
  writer.longValue(shapeId);
  writer.byte(mode);
  // A negative length is written here without complaint, but bytes() on the next line then spoils
  // the message, so it is not sent.
  writer.longValue(length);
  writer.bytes(shape, length);
  return writer.finish();
}
bool readVarerOrudAddShape(byteReader& reader, addShapeFields& fields) {
  if (!fits(reader, varerOrudAddShapeType, direction::toService) || !readText(reader, fields.room))
    return false;
  fields.clientId = reader.readLong();
  fields.shapeId = reader.readLong();
  fields.mode = reader.readChar() & 0xFF;
  fields.length = reader.readLong();
  // The length comes from the message itself, so the shape and the length may be used only once
  // done() has confirmed that the reads succeeded.
  fields.shape = reader.take(fields.length);
  return done(reader);
}

// Sends a block of data for another user by way of the service. With an eight-character peer name
// the other fields take 1 + 9 + 2 + 4 = 16 bytes, so one message holds up to 20984 bytes of data
// and larger blocks have to be split by the caller.
int32_t packObjectDataToUser(uint8_t* out, int32_t capacity, const char* peer, int32_t channel,
                             const uint8_t* data, int32_t length) {
  messageWriter writer(out, capacity, objectDataToUserType, direction::toService);
  writer.string(peer);
  // The channel travels in two bytes, so it must fit in 16 bits to arrive unchanged.
  writer.shortValue(channel);
  writer.longValue(length);
  writer.bytes(data, length);
  return writer.finish();
}
bool readObjectDataToUser(byteReader& reader, objectDataFields& fields) {
  if (!fits(reader, objectDataToUserType, direction::toService) || !readText(reader, fields.peer))
    return false;
  fields.channel = reader.readShort();
  fields.length = reader.readLong();
  fields.data = reader.take(fields.length);
  return done(reader);
}

int32_t packCreateNewUser(uint8_t* out, int32_t capacity, const char* name, const char* password) {
  messageWriter writer(out, capacity, createNewUserType, direction::toService);
  writer.string(name);
  writer.string(password);
  // The reader expects this byte and fails without it, so it has to be written although the caller
  // has no say in its value.
  writer.byte(0);
  return writer.finish();
}
bool readCreateNewUser(byteReader& reader, createUserFields& fields) {
  if (!fits(reader, createNewUserType, direction::toService)) return false;
  if (!readText(reader, fields.name) || !readText(reader, fields.password)) return false;
  fields.flag = reader.readChar() & 0xFF;
  return done(reader);
}

int32_t packMachineTypeMessage(uint8_t* out, int32_t capacity) {
  messageWriter writer(out, capacity, machineTypeMessageType, direction::toService);
  writer.byte(rendezvousMachineType);
  writer.byte(0);
  return writer.finish();
}
// Reuses the struct for a name and a byte, although this message has no name.
bool readMachineTypeMessage(byteReader& reader, nameAndByteFields& fields) {
  if (!fits(reader, machineTypeMessageType, direction::toService)) return false;
  // Makes the name an empty string, so that code reading the shared struct does not see leftovers
  // from an earlier message.
  fields.name[0] = 0;
  fields.value = reader.readChar() & 0xFF;
  // The value is dropped, but the byte still has to be read: a message that ends before it then
  // fails in done().
  reader.readChar();
  return done(reader);
}

int32_t packInviteControlDesktop(uint8_t* out, int32_t capacity, const char* name) {
  return oneString(out, capacity, inviteControlDesktopType, direction::toService, name);
}
bool readInviteControlDesktop(byteReader& reader, char* name) {
  return readOneString(reader, inviteControlDesktopType, direction::toService, name);
}

// The port is an optional last field, written only when positive. A message without a port is thus
// four bytes shorter, and the reader detects that from the bytes remaining.
int32_t packInviteControlDesktopResponse(uint8_t* out, int32_t capacity, const char* inviter,
                                         int32_t response, int32_t reversePort) {
  messageWriter writer(out, capacity, inviteControlDesktopResponseType, direction::toService);
  writer.string(inviter);
  writer.byte(response);
  if (reversePort > 0) writer.longValue(reversePort);
  return writer.finish();
}
bool readInviteControlDesktopResponse(byteReader& reader, answerWithPortFields& fields) {
  if (!fits(reader, inviteControlDesktopResponseType, direction::toService) || !readText(reader, fields.name))
    return false;
  fields.response = reader.readChar() & 0xFF;
  // Stops before the port is looked for if the response byte was missing, leaving reversePort as
  // the caller had it.
  if (!reader.ok()) return false;
  // The port counts as present only if four bytes or more are left. With none left it becomes 0,
  // which cannot be mistaken for a sent port because the packer does not write ports of 0 or
  // below.
  fields.reversePort = optionalLong(reader);
  return done(reader);
}

int32_t packRequestControlDesktop(uint8_t* out, int32_t capacity, const char* name, int32_t reversePort) {
  messageWriter writer(out, capacity, requestControlDesktopType, direction::toService);
  writer.string(name);
  if (reversePort > 0) writer.longValue(reversePort);
  return writer.finish();
}
bool readRequestControlDesktop(byteReader& reader, answerWithPortFields& fields) {
  if (!fits(reader, requestControlDesktopType, direction::toService) || !readText(reader, fields.name))
    return false;
  // This message has no response; the field exists because the struct is shared with the
  // invitation answer, and it is cleared so that no old value remains.
  fields.response = 0;
  fields.reversePort = optionalLong(reader);
  return done(reader);
}

int32_t packRequestControlDesktopResponse(uint8_t* out, int32_t capacity, const char* requester,
                                          int32_t response) {
  return stringAndByte(out, capacity, requestControlDesktopResponseType, direction::toService, requester,
                       response);
}
bool readRequestControlDesktopResponse(byteReader& reader, nameAndByteFields& fields) {
  return readStringAndByte(reader, requestControlDesktopResponseType, direction::toService, fields);
}

int32_t packAdvertisementHit(uint8_t* out, int32_t capacity, int32_t banner) {
  return oneByte(out, capacity, advertisementHitType, direction::toService, banner);
}
bool readAdvertisementHit(byteReader& reader, int32_t& banner) {
  return readOneByte(reader, advertisementHitType, direction::toService, banner);
}

// The message carries a value byte that is fixed at 0 here, while the reader still hands the
// received byte to its caller.
int32_t packStartAutoDownload(uint8_t* out, int32_t capacity) {
  return oneByte(out, capacity, startAutoDownloadType, direction::toService, 0);
}
bool readStartAutoDownload(byteReader& reader, int32_t& value) {
  return readOneByte(reader, startAutoDownloadType, direction::toService, value);
}

int32_t packShareDisconnectFarreach(uint8_t* out, int32_t capacity, const char* peer) {
  return oneString(out, capacity, shareDisconnectFarreachType, direction::toService, peer);
}
bool readShareDisconnectFarreach(byteReader& reader, char* peer) {
  return readOneString(reader, shareDisconnectFarreachType, direction::toService, peer);
}

int32_t packPortTestTestPort(uint8_t* out, int32_t capacity, int32_t port) {
  messageWriter writer(out, capacity, portTestTestPortType, direction::toService);
  writer.longValue(port);
  return writer.finish();
}
// Needs the full four bytes. In contrast to the optional ports above, a missing port makes this
// message fail.
bool readPortTestTestPort(byteReader& reader, int32_t& port) {
  if (!fits(reader, portTestTestPortType, direction::toService)) return false;
  port = reader.readLong();
  return done(reader);
}

// Peer, user and password share the 400-byte limit: the type byte, the four-byte port and three
// terminators take 8, leaving 392 characters for the three together.
int32_t packTryConnectingToShare(uint8_t* out, int32_t capacity, const char* peer, int32_t port,
                                 const char* user, const char* password) {
  messageWriter writer(out, capacity, tryConnectingToShareType, direction::toService);
  writer.string(peer);
  writer.longValue(port);
  writer.string(user);
  writer.string(password);
  return writer.finish();
}
bool readTryConnectingToShare(byteReader& reader, shareOfferFields& fields) {
  if (!fits(reader, tryConnectingToShareType, direction::toService) || !readText(reader, fields.peer))
    return false;
  fields.port = reader.readLong();
  // Tests the port before going on, so that user and password are not filled from a message that
  // ended early.
  if (!reader.ok()) return false;
  return readText(reader, fields.user) && readText(reader, fields.password);
}

int32_t packDirectConnectReport(uint8_t* out, int32_t capacity, const char* peer, int32_t outcome) {
  return stringAndByte(out, capacity, directConnectReportType, direction::toService, peer, outcome);
}
bool readDirectConnectReport(byteReader& reader, nameAndByteFields& fields) {
  return readStringAndByte(reader, directConnectReportType, direction::toService, fields);
}

int32_t packFailedTwoWayPortAttempts(uint8_t* out, int32_t capacity, const char* peer) {
  return oneString(out, capacity, failedTwoWayPortAttemptsType, direction::toService, peer);
}
bool readFailedTwoWayPortAttempts(byteReader& reader, char* peer) {
  return readOneString(reader, failedTwoWayPortAttemptsType, direction::toService, peer);
}

// ---- service to client

int32_t packServiceText(uint8_t* out, int32_t capacity, const char* text) {
  return oneString(out, capacity, serviceTextType, direction::toClient, text);
}
bool readServiceText(byteReader& reader, char* text) {
  return readOneString(reader, serviceTextType, direction::toClient, text);
}

int32_t packInstantMessageDelivery(uint8_t* out, int32_t capacity, const char* sender, const char* text) {
  return twoStrings(out, capacity, instantMessageDeliveryType, direction::toClient, sender, text);
}
bool readInstantMessageDelivery(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, instantMessageDeliveryType, direction::toClient, fields);
}

int32_t packBuddyPresence(uint8_t* out, int32_t capacity, const char* name, bool online) {
  return stringAndByte(out, capacity, buddyPresenceType, direction::toClient, name, online ? 1 : 0);
}
bool readBuddyPresence(byteReader& reader, nameAndByteFields& fields) {
  return readStringAndByte(reader, buddyPresenceType, direction::toClient, fields);
}

// Sends the whole list in one message: a count, then a name and an online byte for each friend,
// then the client's id and public address. If one entry does not fit, the result is -1 and no
// shortened list is produced.
int32_t packFriendsList(uint8_t* out, int32_t capacity, const std::vector<friendEntry>& friends,
                        int32_t clientId, const char* publicAddress) {
  messageWriter writer(out, capacity, friendsListType, direction::toClient);
  // The count travels as a signed two-byte short whose largest value is 32767. A count of 32768
  // would arrive as negative, which readFriendsList refuses.
  if (friends.size() > 32767) return -1;
  writer.shortValue(static_cast<int32_t>(friends.size()));
  for (const friendEntry& entry : friends) {
    writer.string(entry.name.c_str());
    writer.byte(entry.online ? 1 : 0);
  }
  writer.longValue(clientId);
  writer.string(publicAddress);
  return writer.finish();
}
// Empties the list first, so entries of an earlier call do not mix with the new ones. If a later
// entry fails, the entries before it stay in the list, so a false result means that the list is
// not to be used.
bool readFriendsList(byteReader& reader, friendsListFields& fields) {
  fields.friends.clear();
  if (!fits(reader, friendsListType, direction::toClient)) return false;
  const int32_t count = reader.readShort();
  // Checking the count before the loop matters because a negative one would skip the loop and
  // leave the next bytes to be read as the client id.
  if (!reader.ok() || count < 0) return false;
  char name[rendezvousStringCapacity];
  for (int32_t i = 0; i < count; ++i) {
    if (!readText(reader, name)) return false;
    const int32_t online = reader.readChar();
    if (!reader.ok()) return false;
    // Any nonzero byte counts as online and is stored as 1, so later code can compare with 1
    // directly.
    fields.friends.push_back({name, online != 0 ? 1 : 0});
  }
  fields.clientId = reader.readLong();
  if (!reader.ok()) return false;
  return readText(reader, fields.publicAddress);
}

int32_t packBuddyRemoved(uint8_t* out, int32_t capacity, const char* name) {
  return oneString(out, capacity, buddyRemovedType, direction::toClient, name);
}
bool readBuddyRemoved(byteReader& reader, char* name) {
  return readOneString(reader, buddyRemovedType, direction::toClient, name);
}

int32_t packFriendIsTyping(uint8_t* out, int32_t capacity, const char* name) {
  return oneString(out, capacity, friendIsTypingType, direction::toClient, name);
}
bool readFriendIsTyping(byteReader& reader, char* name) {
  return readOneString(reader, friendIsTypingType, direction::toClient, name);
}

int32_t packInstantMessageCopy(uint8_t* out, int32_t capacity, const char* recipient, const char* text) {
  return twoStrings(out, capacity, instantMessageCopyType, direction::toClient, recipient, text);
}
bool readInstantMessageCopy(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, instantMessageCopyType, direction::toClient, fields);
}

int32_t packServicePassWordChallenge(uint8_t* out, int32_t capacity, const char* challenge) {
  return oneString(out, capacity, loginChallengeType, direction::toClient, challenge);
}
bool readServicePassWordChallenge(byteReader& reader, char* challenge) {
  return readOneString(reader, loginChallengeType, direction::toClient, challenge);
}

// Carries only the digest text, without the login name that the client's message of the same type
// puts in front. The result has its own reader for that reason.
int32_t packServicePassWordResponse(uint8_t* out, int32_t capacity, const uint8_t digest[16]) {
  char text[17];
  rendezvousDigestText(digest, text);
  return oneString(out, capacity, loginResponseType, direction::toClient, text);
}
bool readServicePassWordResponse(byteReader& reader, char* digestText) {
  return readOneString(reader, loginResponseType, direction::toClient, digestText);
}

int32_t packVersionRefused(uint8_t* out, int32_t capacity, const char* text) {
  return oneString(out, capacity, versionRefusedType, direction::toClient, text);
}
bool readVersionRefused(byteReader& reader, char* text) {
  return readOneString(reader, versionRefusedType, direction::toClient, text);
}

int32_t packCurrentPasswordResult(uint8_t* out, int32_t capacity, bool correct) {
  return oneByte(out, capacity, currentPasswordResultType, direction::toClient, correct ? 1 : 0);
}
bool readCurrentPasswordResult(byteReader& reader, int32_t& correct) {
  return readOneByte(reader, currentPasswordResultType, direction::toClient, correct);
}

int32_t packLanDiscovery(uint8_t* out, int32_t capacity, int32_t type, const uint8_t* data, int32_t length) {
  // Other types also have a client buffer size and would pass the writer's own check, so this test
  // is what keeps raw data from going out under a type with a different layout.
  if (type != lanDiscoveryRequestType && type != lanDiscoveryAnswerType) return -1;
  messageWriter writer(out, capacity, type, direction::toClient);
  // No length is written: the data runs to the end of the message. Within the 2048-byte limit that
  // allows 2047 bytes after the type byte.
  writer.bytes(data, length);
  return writer.finish();
}
bool readLanDiscovery(byteReader& reader, int32_t type, rawDataFields& fields) {
  if (type != lanDiscoveryRequestType && type != lanDiscoveryAnswerType) return false;
  if (!fits(reader, type, direction::toClient)) return false;
  // The length is whatever follows the type byte, so the reader has to cover exactly one message;
  // bytes of a following message would be taken as part of the data.
  fields.length = reader.remaining();
  fields.data = reader.take(fields.length);
  return done(reader);
}

// Each room is a name, a two-byte user count and one more byte. The list has the same 32767 limit
// as the friends list, as its count is a signed short too.
int32_t packRoomList(uint8_t* out, int32_t capacity, const std::vector<roomEntry>& rooms) {
  messageWriter writer(out, capacity, roomListType, direction::toClient);
  if (rooms.size() > 32767) return -1;
  writer.shortValue(static_cast<int32_t>(rooms.size()));
  for (const roomEntry& room : rooms) {
    writer.string(room.name.c_str());
    writer.shortValue(room.users);
    // Keeps the place of a byte that readRoomList reads and throws away; leaving it out on one
    // side only would shift the names of the following rooms.
    writer.byte(0);
  }
  return writer.finish();
}
bool readRoomList(byteReader& reader, roomListFields& fields) {
  fields.rooms.clear();
  if (!fits(reader, roomListType, direction::toClient)) return false;
  const int32_t count = reader.readShort();
  if (!reader.ok() || count < 0) return false;
  char name[rendezvousStringCapacity];
  for (int32_t i = 0; i < count; ++i) {
    if (!readText(reader, name)) return false;
    const int32_t users = reader.readShort();
    reader.readChar();  // not used
    // One check covers both reads above, so a room is added only when its entry is complete.
    if (!reader.ok()) return false;
    fields.rooms.push_back({name, users});
  }
  // Nothing is left to test here: the count and each entry were checked as they were read, and a
  // count of 0 gives an empty list and true.
  return true;
}

int32_t packYouEnteredRoom(uint8_t* out, int32_t capacity, const char* room,
                           const std::vector<std::string>& members) {
  messageWriter writer(out, capacity, youEnteredRoomType, direction::toClient);
  if (members.size() > 32767) return -1;
  // The room name comes before the count in this message, unlike the friends and room lists, which
  // start with the count.
  writer.string(room);
  writer.shortValue(static_cast<int32_t>(members.size()));
  for (const std::string& member : members) writer.string(member.c_str());
  return writer.finish();
}
// Empties the member list before the size test, so a refused message leaves no members from an
// earlier call. The room name is stored before the members are read and may be set even when the
// result is false.
bool readYouEnteredRoom(byteReader& reader, roomMembersFields& fields) {
  fields.members.clear();
  if (!fits(reader, youEnteredRoomType, direction::toClient) || !readText(reader, fields.room)) return false;
  const int32_t count = reader.readShort();
  if (!reader.ok() || count < 0) return false;
  char name[rendezvousStringCapacity];
  for (int32_t i = 0; i < count; ++i) {
    if (!readText(reader, name)) return false;
    fields.members.emplace_back(name);
  }
  return true;
}

int32_t packRoomTextDelivery(uint8_t* out, int32_t capacity, const char* room, const char* user,
                             const char* text) {
  messageWriter writer(out, capacity, roomTextDeliveryType, direction::toClient);
  writer.string(room);
  writer.string(user);
  writer.string(text);
  return writer.finish();
}
bool readRoomTextDelivery(byteReader& reader, roomTextFields& fields) {
  if (!fits(reader, roomTextDeliveryType, direction::toClient)) return false;
  return readText(reader, fields.room) && readText(reader, fields.user) && readText(reader, fields.text);
}

// The struct on the reading side is the general pair of strings, so the room arrives in
// fields.name and the user in fields.text.
int32_t packUserEnteredRoom(uint8_t* out, int32_t capacity, const char* room, const char* user) {
  return twoStrings(out, capacity, userEnteredRoomType, direction::toClient, room, user);
}
bool readUserEnteredRoom(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, userEnteredRoomType, direction::toClient, fields);
}
int32_t packUserLeftRoom(uint8_t* out, int32_t capacity, const char* room, const char* user) {
  return twoStrings(out, capacity, userLeftRoomType, direction::toClient, room, user);
}
bool readUserLeftRoom(byteReader& reader, nameAndTextFields& fields) {
  return readTwoStrings(reader, userLeftRoomType, direction::toClient, fields);
}

// Leaves out the client id and shape id that the message to the service carries, so the two shape
// messages cannot share a reader.
int32_t packVarerOrudShape(uint8_t* out, int32_t capacity, const char* room, int32_t mode,
                           const uint8_t* shape, int32_t length) {
  messageWriter writer(out, capacity, varerOrudShapeType, direction::toClient);
  writer.string(room);
  writer.byte(mode);
  writer.longValue(length);
  writer.bytes(shape, length);
  return writer.finish();
}
bool readVarerOrudShape(byteReader& reader, shapeFields& fields) {
  if (!fits(reader, varerOrudShapeType, direction::toClient) || !readText(reader, fields.room)) return false;
  fields.mode = reader.readChar() & 0xFF;
  fields.length = reader.readLong();
  fields.shape = reader.take(fields.length);
  return done(reader);
}

// Has the same layout as the message towards the service, but the peer string is now the sender's
// side of the exchange, and the type and limit differ.
int32_t packObjectDataFromUser(uint8_t* out, int32_t capacity, const char* peer, int32_t channel,
                               const uint8_t* data, int32_t length) {
  messageWriter writer(out, capacity, objectDataFromUserType, direction::toClient);
  writer.string(peer);
  writer.shortValue(channel);
  writer.longValue(length);
  writer.bytes(data, length);
  return writer.finish();
}
bool readObjectDataFromUser(byteReader& reader, objectDataFields& fields) {
  if (!fits(reader, objectDataFromUserType, direction::toClient) || !readText(reader, fields.peer))
    return false;
  fields.channel = reader.readShort();
  fields.length = reader.readLong();
  fields.data = reader.take(fields.length);
  return done(reader);
}

// Puts the result byte before the name, the reverse of stringAndByte, and so cannot use that
// helper.
int32_t packCreateNewUserResult(uint8_t* out, int32_t capacity, bool created, const char* name) {
  messageWriter writer(out, capacity, createNewUserResultType, direction::toClient);
  writer.byte(created ? 1 : 0);
  writer.string(name);
  return writer.finish();
}
bool readCreateNewUserResult(byteReader& reader, createUserResultFields& fields) {
  if (!fits(reader, createNewUserResultType, direction::toClient)) return false;
  fields.result = reader.readChar() & 0xFF;
  if (!reader.ok()) return false;
  return readText(reader, fields.name);
}

int32_t packInviteControlDesktopDelivery(uint8_t* out, int32_t capacity, const char* inviter) {
  return oneString(out, capacity, inviteControlDesktopDeliveryType, direction::toClient, inviter);
}
bool readInviteControlDesktopDelivery(byteReader& reader, char* inviter) {
  return readOneString(reader, inviteControlDesktopDeliveryType, direction::toClient, inviter);
}

int32_t packInviteResponseDelivery(uint8_t* out, int32_t capacity, const char* name, int32_t response) {
  messageWriter writer(out, capacity, inviteResponseDeliveryType, direction::toClient);
  writer.string(name);
  // The second string is there for the layout: the reader takes it into unused before it reaches
  // the response byte. Dropping it would make the reader look for a string where the response is.
  writer.string("");
  writer.byte(response);
  return writer.finish();
}
bool readInviteResponseDelivery(byteReader& reader, inviteResponseFields& fields) {
  if (!fits(reader, inviteResponseDeliveryType, direction::toClient)) return false;
  if (!readText(reader, fields.name) || !readText(reader, fields.unused)) return false;
  fields.response = reader.readChar() & 0xFF;
  return done(reader);
}

int32_t packRequestControlDesktopDelivery(uint8_t* out, int32_t capacity, const char* requester) {
  // The second string holds a place that readRequestControlDesktopDelivery reads into unused and
  // that its result depends on.
  return twoStrings(out, capacity, requestControlDesktopDeliveryType, direction::toClient, requester, "");
}
bool readRequestControlDesktopDelivery(byteReader& reader, controlRequestFields& fields) {
  if (!fits(reader, requestControlDesktopDeliveryType, direction::toClient)) return false;
  return readText(reader, fields.requester) && readText(reader, fields.unused);
}

int32_t packRequestResponseDelivery(uint8_t* out, int32_t capacity, const char* name, int32_t response) {
  return stringAndByte(out, capacity, requestResponseDeliveryType, direction::toClient, name, response);
}
bool readRequestResponseDelivery(byteReader& reader, nameAndByteFields& fields) {
  return readStringAndByte(reader, requestResponseDeliveryType, direction::toClient, fields);
}

int32_t packConnectivityResult(uint8_t* out, int32_t capacity, bool passed) {
  return oneByte(out, capacity, connectivityResultType, direction::toClient, passed ? 1 : 0);
}
bool readConnectivityResult(byteReader& reader, int32_t& passed) {
  return readOneByte(reader, connectivityResultType, direction::toClient, passed);
}

int32_t packRelayViewPeer(uint8_t* out, int32_t capacity, const char* peer) {
  return oneString(out, capacity, relayViewPeerType, direction::toClient, peer);
}
bool readRelayViewPeer(byteReader& reader, char* peer) {
  return readOneString(reader, relayViewPeerType, direction::toClient, peer);
}
int32_t packRelayShareStart(uint8_t* out, int32_t capacity, const char* peer) {
  return oneString(out, capacity, relayShareStartType, direction::toClient, peer);
}
bool readRelayShareStart(byteReader& reader, char* peer) {
  return readOneString(reader, relayShareStartType, direction::toClient, peer);
}
int32_t packRelayPeerOffline(uint8_t* out, int32_t capacity, const char* user) {
  return oneString(out, capacity, relayPeerOfflineType, direction::toClient, user);
}
bool readRelayPeerOffline(byteReader& reader, char* user) {
  return readOneString(reader, relayPeerOfflineType, direction::toClient, user);
}

// The message has no count, so the array must hold exactly four pointers and the reader must
// expect four strings. A null entry is accepted, as messageWriter::string replaces it, and keeps
// the later addresses in their positions.
int32_t packBannerAddresses(uint8_t* out, int32_t capacity, const char* const addresses[4]) {
  messageWriter writer(out, capacity, bannerAddressesType, direction::toClient);
  for (int i = 0; i < 4; ++i) writer.string(addresses[i]);
  return writer.finish();
}
bool readBannerAddresses(byteReader& reader, bannerFields& fields) {
  if (!fits(reader, bannerAddressesType, direction::toClient)) return false;
  for (auto& address : fields.address)
    if (!readText(reader, address)) return false;
  return true;
}

// Only describes the offered files: the size is a plain number at the end, and the contents travel
// separately in update pieces.
int32_t packUpdateOffer(uint8_t* out, int32_t capacity, const char* question, const char* fileName,
                        const char* secondFileName, int32_t size) {
  messageWriter writer(out, capacity, updateOfferType, direction::toClient);
  writer.string(question);
  writer.string(fileName);
  writer.string(secondFileName);
  writer.longValue(size);
  return writer.finish();
}
bool readUpdateOffer(byteReader& reader, updateOfferFields& fields) {
  if (!fits(reader, updateOfferType, direction::toClient)) return false;
  if (!readText(reader, fields.question) || !readText(reader, fields.fileName) ||
      !readText(reader, fields.secondFileName))
    return false;
  fields.size = reader.readLong();
  return done(reader);
}

// The type byte and the length take 5 bytes, so one piece holds at most rendezvousStreamSize - 5
// bytes of data. Longer data gives -1 and has to be divided by the caller. No position is
// included, so the receiver has only the order of arrival to go by.
int32_t packUpdatePiece(uint8_t* out, int32_t capacity, const uint8_t* data, int32_t length) {
  messageWriter writer(out, capacity, updatePieceType, direction::toClient);
  writer.longValue(length);
  writer.bytes(data, length);
  return writer.finish();
}
bool readUpdatePiece(byteReader& reader, updatePieceFields& fields) {
  if (!fits(reader, updatePieceType, direction::toClient)) return false;
  fields.length = reader.readLong();
  fields.data = reader.take(fields.length);
  return done(reader);
}

int32_t packPortTestResult(uint8_t* out, int32_t capacity, bool passed, const char* text) {
  messageWriter writer(out, capacity, portTestResultType, direction::toClient);
  // Written as a short where other yes-or-no results use one byte. The reader must take two bytes
  // as well, or the text would start in the wrong place.
  writer.shortValue(passed ? 1 : 0);
  writer.string(text);
  return writer.finish();
}
bool readPortTestResult(byteReader& reader, portTestResultFields& fields) {
  if (!fits(reader, portTestResultType, direction::toClient)) return false;
  fields.passed = reader.readShort();
  if (!reader.ok()) return false;
  return readText(reader, fields.text);
}

// The service's counterpart of the share offer, with an address added between port and user.
// Reading it with the other reader would put the address into the user field.
int32_t packDirectOffer(uint8_t* out, int32_t capacity, const char* peer, int32_t port,
                        const char* address, const char* user, const char* password) {
  messageWriter writer(out, capacity, directOfferType, direction::toClient);
  writer.string(peer);
  writer.longValue(port);
  writer.string(address);
  writer.string(user);
  writer.string(password);
  return writer.finish();
}
bool readDirectOffer(byteReader& reader, directOfferFields& fields) {
  if (!fits(reader, directOfferType, direction::toClient) || !readText(reader, fields.peer)) return false;
  fields.port = reader.readLong();
  // The strings after the port are read only if the port was complete; each of them then stops the
  // chain in turn if it fails.
  if (!reader.ok()) return false;
  return readText(reader, fields.address) && readText(reader, fields.user) && readText(reader, fields.password);
}

// Passes on a peer with its port and address, and has no user or password, which is what separates
// its layout from the direct offer.
int32_t packReverseConnect(uint8_t* out, int32_t capacity, const char* peer, int32_t port,
                           const char* address) {
  messageWriter writer(out, capacity, reverseConnectType, direction::toClient);
  writer.string(peer);
  writer.longValue(port);
  writer.string(address);
  return writer.finish();
}
bool readReverseConnect(byteReader& reader, reverseConnectFields& fields) {
  if (!fits(reader, reverseConnectType, direction::toClient) || !readText(reader, fields.peer)) return false;
  fields.port = reader.readLong();
  if (!reader.ok()) return false;
  return readText(reader, fields.address);
}

// Builds messages that consist of the type byte alone, so a successful result is 1. The type must
// be listed for the given direction; a type that is valid only the other way gives -1.
int32_t packBareMessage(uint8_t* out, int32_t capacity, rendezvousDirection way, int32_t type) {
  static constexpr int32_t toService[] = {requestForRoomListType};
  static constexpr int32_t toClient[] = {serviceNoticeType6,       invalidLoginType,          forceNewPasswordType,
                                         loggedInElsewhereType,    serviceNoticeType147,      relayViewLastFriendType,
                                         relayDisplayDeliveredType, closeConnectionType,      relayViewerLeftType,
                                         relaySharerLeftType};
  const bool listed = way == direction::toService
                          ? std::find(std::begin(toService), std::end(toService), type) != std::end(toService)
                          : std::find(std::begin(toClient), std::end(toClient), type) != std::end(toClient);
  // Without this test, a type that needs fields, such as loginChallengeType, would be packed as a
  // lone type byte and reported as a success.
  if (!listed) return -1;
  messageWriter writer(out, capacity, type, way);
  return writer.finish();
}

// The value comes from the caller as a number and travels in one byte, so it should lie between 0
// and 255 to be read back unchanged.
int32_t packServiceNotice10(uint8_t* out, int32_t capacity, int32_t value) {
  return oneByte(out, capacity, serviceNoticeType10, direction::toClient, value);
}
bool readServiceNotice10(byteReader& reader, int32_t& value) {
  return readOneByte(reader, serviceNoticeType10, direction::toClient, value);
}

}  // namespace pendrel
