#pragma once
// The messages between a client (Pendrel, or a viewing application such as varrow) and
// the Corvane rendezvous service: the type table of both directions, and one packer and
// one reader per message, side by side. Client and service both build and read their
// messages here, so the byte layout lives in one place.
//
// Carrier: channel 1 of the stream "CorvaneClient". The first byte of every message is its
// type (unsigned); then the fields: byte, short (2 bytes, big-endian, signed), long (4),
// string (bytes and one zero, no length prefix), bytes(n) (raw, counted by an earlier
// field). A message has no length of its own; trailing bytes a type does not define are
// ignored.
//
// Using it:
//   uint8_t out[rendezvousLargestMessage];            // or rendezvousBufferSize(type) bytes
//   int32_t length = packInstantMessage(out, sizeof out, "bob", "hello");
//   if (length > 0) server.sendMessageG(stream, rendezvousChannel, length, out);
//
//   byteReader reader(data, length);                  // in the channel-1 handler
//   switch (readRendezvousType(reader)) {
//     case sendInstantMessageType: { instantMessageFields m; if (readInstantMessage(reader, m)) ...
//
// Packers write into (out, capacity) and return the message length, or -1 when the fields
// do not fit the buffer the message is built in (rendezvousBufferSize of its type, or the
// capacity when that is smaller), or a string is longer than rendezvousStringLimit.
// Readers take the reader just after the type byte and return false, having read nothing
// past the message, when the message is longer than its type's buffer, shorter than its
// fields, or a string is longer than rendezvousStringLimit. bytes(n) fields are not copied:
// the reader hands back a pointer into the message and n.
//
// Several numbers mean one message from the client and another from the service (18 to 21
// carry login fields both ways); the pack/read pair is named after the direction.
// The login types 18 to 21 are named login...Type, and the client's message types 2, 13 and
// 15 after their senders (sendInstantMessageType ...), apart from the desktop session's and
// the session text channel's names, so that a file may include every catalogue.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"

namespace pendrel {

enum : int32_t {
  rendezvousChannel = 1,
  rendezvousStreamSize = 200000,   // send and receive size a client opens the stream with
  rendezvousStringCapacity = 1000, // every received string: 999 characters and the zero
  rendezvousStringLimit = rendezvousStringCapacity - 1,
  rendezvousLargestMessage = rendezvousStreamSize,
  rendezvousVersion = 21,          // the version message of an ordinary build
  rendezvousAltVersion = 3,        // the version message of a build with a preset connection
  rendezvousMachineType = 4,       // "MACX"; also what this program reports on Linux
};

// Which side sends a message; the same number may mean different messages each way.
enum class rendezvousDirection { toService, toClient };

// ---- the type table
enum rendezvousType : int32_t {
  // client to service
  sendInstantMessageType = 2,                    // string recipient, string text
  addRemoveBuddyType = 5,                    // string friend, byte 1 add / 0 remove
  sendUserIsTypingType = 13,                     // string friend
  sendInstantMessageEchoType = 15,               // string sender, string text
  loginChallengeType = 18,                // to service: string login name, string challenge
                                             // to client: string challenge
  loginResponseType = 19,                 // to service: string login name, string digest
                                             // to client: string digest
  loginStatusType = 20,                   // byte (both ways)
  loginEmployType = 21,                   // byte (both ways)
  versionNumberType = 22,                    // short version, byte machine type
  changeUserPasswordType = 25,               // string new password
  logOffMultipleLocationsType = 27,          // string login name
  checkCurrentPasswordType = 28,             // string current password
  requestForRoomListType = 33,               // none
  createRoomType = 35,                       // string room
  enterRoomType = 36,                        // string room
  roomTextType = 38,                         // string room, string text
  leaveRoomType = 41,                        // string room
  varerOrudAddShapeType = 43,                // string room, long client, long shape, byte mode, long n, bytes(n)
  objectDataToUserType = 145,                // string peer, short channel, long n, bytes(n)
  createNewUserType = 148,                   // string name, string password, byte 0
  machineTypeMessageType = 150,              // byte machine type, byte 0
  inviteControlDesktopType = 151,            // string friend
  inviteControlDesktopResponseType = 153,    // string inviter, byte response [, long reverse port]
  requestControlDesktopType = 155,           // string friend [, long reverse port] (viewing application)
  requestControlDesktopResponseType = 157,   // string requester, byte response
  advertisementHitType = 171,                // byte banner 1-4, 0 none
  versionNumberAltType = 173,                // short version, byte machine type, byte 1 sharing
  startAutoDownloadType = 175,               // byte 0
  shareDisconnectFarreachType = 241,         // string peer
  portTestTestPortType = 243,                // long port
  tryConnectingToShareType = 245,            // string peer, long port, string user, string password
  directConnectReportType = 247,             // string peer, byte outcome (viewing application)
  failedTwoWayPortAttemptsType = 249,        // string peer

  // service to client
  serviceTextType = 1,                       // string text
  instantMessageDeliveryType = 4,            // string sender, string text
  serviceNoticeType6 = 6,                    // none; ignored
  buddyPresenceType = 9,                     // string friend, byte online
  serviceNoticeType10 = 10,                  // byte; ignored
  friendsListType = 11,                      // short n, n x (string, byte), long client id, string address
  buddyRemovedType = 12,                     // string friend
  friendIsTypingType = 14,                   // string friend
  instantMessageCopyType = 16,               // string recipient, string text
  invalidLoginType = 17,                     // none
  versionRefusedType = 23,                   // string text
  forceNewPasswordType = 24,                 // none
  loggedInElsewhereType = 26,                // none
  currentPasswordResultType = 29,            // byte correct
  lanDiscoveryRequestType = 31,              // data to the end
  lanDiscoveryAnswerType = 32,               // data to the end
  roomListType = 34,                         // short n, n x (string room, short users, byte)
  youEnteredRoomType = 37,                   // string room, short n, n x string user
  roomTextDeliveryType = 39,                 // string room, string user, string text
  userEnteredRoomType = 40,                  // string room, string user
  userLeftRoomType = 42,                     // string room, string user
  varerOrudShapeType = 44,                   // string room, byte mode, long n, bytes(n)
  objectDataFromUserType = 146,              // string peer, short channel, long n, bytes(n)
  serviceNoticeType147 = 147,                // none; ignored
  createNewUserResultType = 149,             // byte result, string name
  inviteControlDesktopDeliveryType = 152,    // string inviter
  inviteResponseDeliveryType = 154,          // string friend, string (unused), byte response
  requestControlDesktopDeliveryType = 156,   // string requester, string (unused)
  requestResponseDeliveryType = 158,         // string friend, byte response
  connectivityResultType = 160,              // byte passed
  relayViewLastFriendType = 161,             // none
  relayDisplayDeliveredType = 163,           // none
  relayViewPeerType = 165,                   // string peer
  relayShareStartType = 167,                 // string peer
  relayPeerOfflineType = 168,                // string user
  bannerAddressesType = 170,                 // four strings
  updateOfferType = 174,                     // string question, string file, string file 2, long size
  updatePieceType = 176,                     // long n, bytes(n)
  closeConnectionType = 235,                 // none
  relayViewerLeftType = 240,                 // none
  relaySharerLeftType = 242,                 // none
  portTestResultType = 244,                  // short passed, string
  directOfferType = 246,                     // string peer, long port, string address, string user, string password
  reverseConnectType = 248,                  // string peer, long port, string address
};

// Response bytes of 153, 154, 157 and 158.
enum : int32_t {
  responseIsSharingApplication = 1,  // the answering program cannot view
  responseIsViewingApplication = 2,  // the answering program cannot share
  responseDeclined = 3,
  responseAccepted = 4,
};

// Outcome byte of 247, the viewing application's report on a direct offer.
enum : int32_t { directConnectFailed = 0, directConnectSucceeded = 1 };

// The buffer a message of this type is built in by its sender; longer messages of the
// type are refused by the reader. Types outside the table: 0.
int32_t rendezvousBufferSize(int32_t type, rendezvousDirection direction);

// The type byte as the unsigned value it is sent as; -1 when the message is empty.
int32_t readRendezvousType(byteReader& reader);

// ---- field sets (strings are rendezvousStringCapacity bytes each)
using rendezvousString = char[rendezvousStringCapacity];

struct nameAndTextFields {  // 2, 4, 15, 16, 38 (room, text), 40 and 42 (room, user)
  rendezvousString name = {};
  rendezvousString text = {};
};
struct nameAndByteFields {  // 5, 9, 153, 157, 158, 247
  rendezvousString name = {};
  int32_t value = 0;
};
struct versionFields {  // 22, 173
  int32_t version = 0;
  int32_t machineType = 0;
  int32_t sharingApplication = 0;  // 173 only
};
struct roomTextFields {  // 39
  rendezvousString room = {};
  rendezvousString user = {};
  rendezvousString text = {};
};
struct addShapeFields {  // 43
  rendezvousString room = {};
  int32_t clientId = 0;
  int32_t shapeId = 0;
  int32_t mode = 0;
  int32_t length = 0;
  const uint8_t* shape = nullptr;  // into the message
};
struct shapeFields {  // 44
  rendezvousString room = {};
  int32_t mode = 0;
  int32_t length = 0;
  const uint8_t* shape = nullptr;
};
struct objectDataFields {  // 145, 146
  rendezvousString peer = {};
  int32_t channel = 0;
  int32_t length = 0;
  const uint8_t* data = nullptr;
};
struct createUserFields {  // 148
  rendezvousString name = {};
  rendezvousString password = {};
  int32_t flag = 0;
};
struct friendEntry {
  std::string name;
  int32_t online = 0;
};
struct friendsListFields {  // 11
  std::vector<friendEntry> friends;
  int32_t clientId = 0;
  rendezvousString publicAddress = {};
};
struct roomEntry {
  std::string name;
  int32_t users = 0;
};
struct roomListFields {  // 34
  std::vector<roomEntry> rooms;
};
struct roomMembersFields {  // 37
  rendezvousString room = {};
  std::vector<std::string> members;
};
struct createUserResultFields {  // 149
  int32_t result = 0;
  rendezvousString name = {};
};
struct inviteResponseFields {  // 154
  rendezvousString name = {};
  rendezvousString unused = {};
  int32_t response = 0;
};
struct controlRequestFields {  // 156
  rendezvousString requester = {};
  rendezvousString unused = {};
};
struct answerWithPortFields {  // 153, 155: the trailing port is the viewer's reverse port
  rendezvousString name = {};
  int32_t response = 0;     // 153 only
  int32_t reversePort = 0;  // 0 when absent
};
struct bannerFields {  // 170
  rendezvousString address[4] = {};
};
struct updateOfferFields {  // 174
  rendezvousString question = {};
  rendezvousString fileName = {};
  rendezvousString secondFileName = {};
  int32_t size = 0;
};
struct updatePieceFields {  // 176
  int32_t length = 0;
  const uint8_t* data = nullptr;
};
struct portTestResultFields {  // 244
  int32_t passed = 0;
  rendezvousString text = {};
};
struct shareOfferFields {  // 245
  rendezvousString peer = {};
  int32_t port = 0;
  rendezvousString user = {};
  rendezvousString password = {};
};
struct directOfferFields {  // 246
  rendezvousString peer = {};
  int32_t port = 0;
  rendezvousString address = {};
  rendezvousString user = {};
  rendezvousString password = {};
};
struct reverseConnectFields {  // 248
  rendezvousString peer = {};
  int32_t port = 0;
  rendezvousString address = {};
};
struct rawDataFields {  // 31, 32: everything after the type
  int32_t length = 0;
  const uint8_t* data = nullptr;
};

// ---- client to service
int32_t packInstantMessage(uint8_t* out, int32_t capacity, const char* recipient, const char* text);
bool readInstantMessage(byteReader& reader, nameAndTextFields& fields);

int32_t packAddRemoveBuddy(uint8_t* out, int32_t capacity, const char* name, bool add);
bool readAddRemoveBuddy(byteReader& reader, nameAndByteFields& fields);

int32_t packUserIsTyping(uint8_t* out, int32_t capacity, const char* name);
bool readUserIsTyping(byteReader& reader, char* name /* rendezvousStringCapacity */);

int32_t packInstantMessageEcho(uint8_t* out, int32_t capacity, const char* sender, const char* text);
bool readInstantMessageEcho(byteReader& reader, nameAndTextFields& fields);

// name = the login name, text = the challenge.
int32_t packClientPassWordChallenge(uint8_t* out, int32_t capacity, const char* loginName,
                                    const char* challenge);
bool readClientPassWordChallenge(byteReader& reader, nameAndTextFields& fields);

// The digest goes as its string form (see rendezvous/login_digest.h).
int32_t packClientPassWordResponse(uint8_t* out, int32_t capacity, const char* loginName,
                                   const uint8_t digest[16]);
bool readClientPassWordResponse(byteReader& reader, nameAndTextFields& fields);

// 20 and 21 have the same layout both ways; the type says which.
int32_t packPassWordStatus(uint8_t* out, int32_t capacity, rendezvousDirection direction, bool accepted);
bool readPassWordStatus(byteReader& reader, rendezvousDirection direction, int32_t& accepted);
int32_t packPassWordEmploy(uint8_t* out, int32_t capacity, rendezvousDirection direction, bool on);
bool readPassWordEmploy(byteReader& reader, rendezvousDirection direction, int32_t& on);

int32_t packVersionNumber(uint8_t* out, int32_t capacity);  // version 21, machine type 4
bool readVersionNumber(byteReader& reader, versionFields& fields);
int32_t packVersionNumberAlt(uint8_t* out, int32_t capacity);  // version 3, machine type 4, sharing
bool readVersionNumberAlt(byteReader& reader, versionFields& fields);

int32_t packChangeUserPassword(uint8_t* out, int32_t capacity, const char* password);
bool readChangeUserPassword(byteReader& reader, char* password /* rendezvousStringCapacity */);

int32_t packLogOffMultipleLocations(uint8_t* out, int32_t capacity, const char* loginName);
bool readLogOffMultipleLocations(byteReader& reader, char* loginName);

int32_t packCheckCurrentPassword(uint8_t* out, int32_t capacity, const char* password);
bool readCheckCurrentPassword(byteReader& reader, char* password);

int32_t packRequestForRoomList(uint8_t* out, int32_t capacity);
int32_t packCreateRoom(uint8_t* out, int32_t capacity, const char* room);
bool readCreateRoom(byteReader& reader, char* room);
int32_t packEnterRoom(uint8_t* out, int32_t capacity, const char* room);
bool readEnterRoom(byteReader& reader, char* room);
int32_t packRoomText(uint8_t* out, int32_t capacity, const char* room, const char* text);
bool readRoomText(byteReader& reader, nameAndTextFields& fields);
int32_t packLeaveRoom(uint8_t* out, int32_t capacity, const char* room);
bool readLeaveRoom(byteReader& reader, char* room);

int32_t packVarerOrudAddShape(uint8_t* out, int32_t capacity, const char* room, int32_t clientId,
                              int32_t shapeId, int32_t mode, const uint8_t* shape, int32_t length);
bool readVarerOrudAddShape(byteReader& reader, addShapeFields& fields);

int32_t packObjectDataToUser(uint8_t* out, int32_t capacity, const char* peer, int32_t channel,
                             const uint8_t* data, int32_t length);
bool readObjectDataToUser(byteReader& reader, objectDataFields& fields);

int32_t packCreateNewUser(uint8_t* out, int32_t capacity, const char* name, const char* password);
bool readCreateNewUser(byteReader& reader, createUserFields& fields);

int32_t packMachineTypeMessage(uint8_t* out, int32_t capacity);  // machine type 4, 0
bool readMachineTypeMessage(byteReader& reader, nameAndByteFields& fields /* value = machine type */);

int32_t packInviteControlDesktop(uint8_t* out, int32_t capacity, const char* name);
bool readInviteControlDesktop(byteReader& reader, char* name);

// reversePort 0 leaves the trailing port out (a sharing application has none).
int32_t packInviteControlDesktopResponse(uint8_t* out, int32_t capacity, const char* inviter,
                                         int32_t response, int32_t reversePort = 0);
bool readInviteControlDesktopResponse(byteReader& reader, answerWithPortFields& fields);

int32_t packRequestControlDesktop(uint8_t* out, int32_t capacity, const char* name, int32_t reversePort = 0);
bool readRequestControlDesktop(byteReader& reader, answerWithPortFields& fields);

int32_t packRequestControlDesktopResponse(uint8_t* out, int32_t capacity, const char* requester,
                                          int32_t response);
bool readRequestControlDesktopResponse(byteReader& reader, nameAndByteFields& fields);

int32_t packAdvertisementHit(uint8_t* out, int32_t capacity, int32_t banner);
bool readAdvertisementHit(byteReader& reader, int32_t& banner);

int32_t packStartAutoDownload(uint8_t* out, int32_t capacity);
bool readStartAutoDownload(byteReader& reader, int32_t& value);

int32_t packShareDisconnectFarreach(uint8_t* out, int32_t capacity, const char* peer);
bool readShareDisconnectFarreach(byteReader& reader, char* peer);

int32_t packPortTestTestPort(uint8_t* out, int32_t capacity, int32_t port);
bool readPortTestTestPort(byteReader& reader, int32_t& port);

int32_t packTryConnectingToShare(uint8_t* out, int32_t capacity, const char* peer, int32_t port,
                                 const char* user, const char* password);
bool readTryConnectingToShare(byteReader& reader, shareOfferFields& fields);

int32_t packDirectConnectReport(uint8_t* out, int32_t capacity, const char* peer, int32_t outcome);
bool readDirectConnectReport(byteReader& reader, nameAndByteFields& fields);

int32_t packFailedTwoWayPortAttempts(uint8_t* out, int32_t capacity, const char* peer);
bool readFailedTwoWayPortAttempts(byteReader& reader, char* peer);

// ---- service to client
int32_t packServiceText(uint8_t* out, int32_t capacity, const char* text);
bool readServiceText(byteReader& reader, char* text);

int32_t packInstantMessageDelivery(uint8_t* out, int32_t capacity, const char* sender, const char* text);
bool readInstantMessageDelivery(byteReader& reader, nameAndTextFields& fields);

int32_t packBuddyPresence(uint8_t* out, int32_t capacity, const char* name, bool online);
bool readBuddyPresence(byteReader& reader, nameAndByteFields& fields);

int32_t packFriendsList(uint8_t* out, int32_t capacity, const std::vector<friendEntry>& friends,
                        int32_t clientId, const char* publicAddress);
bool readFriendsList(byteReader& reader, friendsListFields& fields);

int32_t packBuddyRemoved(uint8_t* out, int32_t capacity, const char* name);
bool readBuddyRemoved(byteReader& reader, char* name);

int32_t packFriendIsTyping(uint8_t* out, int32_t capacity, const char* name);
bool readFriendIsTyping(byteReader& reader, char* name);

int32_t packInstantMessageCopy(uint8_t* out, int32_t capacity, const char* recipient, const char* text);
bool readInstantMessageCopy(byteReader& reader, nameAndTextFields& fields);

int32_t packServicePassWordChallenge(uint8_t* out, int32_t capacity, const char* challenge);
bool readServicePassWordChallenge(byteReader& reader, char* challenge);

int32_t packServicePassWordResponse(uint8_t* out, int32_t capacity, const uint8_t digest[16]);
bool readServicePassWordResponse(byteReader& reader, char* digestText);

int32_t packVersionRefused(uint8_t* out, int32_t capacity, const char* text);
bool readVersionRefused(byteReader& reader, char* text);

int32_t packCurrentPasswordResult(uint8_t* out, int32_t capacity, bool correct);
bool readCurrentPasswordResult(byteReader& reader, int32_t& correct);

// 31 and 32 carry their data to the end of the message.
int32_t packLanDiscovery(uint8_t* out, int32_t capacity, int32_t type, const uint8_t* data, int32_t length);
bool readLanDiscovery(byteReader& reader, int32_t type, rawDataFields& fields);

int32_t packRoomList(uint8_t* out, int32_t capacity, const std::vector<roomEntry>& rooms);
bool readRoomList(byteReader& reader, roomListFields& fields);

int32_t packYouEnteredRoom(uint8_t* out, int32_t capacity, const char* room,
                           const std::vector<std::string>& members);
bool readYouEnteredRoom(byteReader& reader, roomMembersFields& fields);

int32_t packRoomTextDelivery(uint8_t* out, int32_t capacity, const char* room, const char* user,
                             const char* text);
bool readRoomTextDelivery(byteReader& reader, roomTextFields& fields);

int32_t packUserEnteredRoom(uint8_t* out, int32_t capacity, const char* room, const char* user);
bool readUserEnteredRoom(byteReader& reader, nameAndTextFields& fields /* name = room, text = user */);
int32_t packUserLeftRoom(uint8_t* out, int32_t capacity, const char* room, const char* user);
bool readUserLeftRoom(byteReader& reader, nameAndTextFields& fields);

int32_t packVarerOrudShape(uint8_t* out, int32_t capacity, const char* room, int32_t mode,
                           const uint8_t* shape, int32_t length);
bool readVarerOrudShape(byteReader& reader, shapeFields& fields);

int32_t packObjectDataFromUser(uint8_t* out, int32_t capacity, const char* peer, int32_t channel,
                               const uint8_t* data, int32_t length);
bool readObjectDataFromUser(byteReader& reader, objectDataFields& fields);

int32_t packCreateNewUserResult(uint8_t* out, int32_t capacity, bool created, const char* name);
bool readCreateNewUserResult(byteReader& reader, createUserResultFields& fields);

int32_t packInviteControlDesktopDelivery(uint8_t* out, int32_t capacity, const char* inviter);
bool readInviteControlDesktopDelivery(byteReader& reader, char* inviter);

int32_t packInviteResponseDelivery(uint8_t* out, int32_t capacity, const char* name, int32_t response);
bool readInviteResponseDelivery(byteReader& reader, inviteResponseFields& fields);

int32_t packRequestControlDesktopDelivery(uint8_t* out, int32_t capacity, const char* requester);
bool readRequestControlDesktopDelivery(byteReader& reader, controlRequestFields& fields);

int32_t packRequestResponseDelivery(uint8_t* out, int32_t capacity, const char* name, int32_t response);
bool readRequestResponseDelivery(byteReader& reader, nameAndByteFields& fields);

int32_t packConnectivityResult(uint8_t* out, int32_t capacity, bool passed);
bool readConnectivityResult(byteReader& reader, int32_t& passed);

// 165, 167 and 168 carry one user name.
int32_t packRelayViewPeer(uint8_t* out, int32_t capacity, const char* peer);
bool readRelayViewPeer(byteReader& reader, char* peer);
int32_t packRelayShareStart(uint8_t* out, int32_t capacity, const char* peer);
bool readRelayShareStart(byteReader& reader, char* peer);
int32_t packRelayPeerOffline(uint8_t* out, int32_t capacity, const char* user);
bool readRelayPeerOffline(byteReader& reader, char* user);

int32_t packBannerAddresses(uint8_t* out, int32_t capacity, const char* const addresses[4]);
bool readBannerAddresses(byteReader& reader, bannerFields& fields);

int32_t packUpdateOffer(uint8_t* out, int32_t capacity, const char* question, const char* fileName,
                        const char* secondFileName, int32_t size);
bool readUpdateOffer(byteReader& reader, updateOfferFields& fields);

int32_t packUpdatePiece(uint8_t* out, int32_t capacity, const uint8_t* data, int32_t length);
bool readUpdatePiece(byteReader& reader, updatePieceFields& fields);

int32_t packPortTestResult(uint8_t* out, int32_t capacity, bool passed, const char* text);
bool readPortTestResult(byteReader& reader, portTestResultFields& fields);

int32_t packDirectOffer(uint8_t* out, int32_t capacity, const char* peer, int32_t port,
                        const char* address, const char* user, const char* password);
bool readDirectOffer(byteReader& reader, directOfferFields& fields);

int32_t packReverseConnect(uint8_t* out, int32_t capacity, const char* peer, int32_t port,
                           const char* address);
bool readReverseConnect(byteReader& reader, reverseConnectFields& fields);

// The messages that are the type byte alone: 33 (to the service); 6, 17, 24, 26, 147, 161,
// 163, 235, 240, 242 (to the client). -1 for any other type.
int32_t packBareMessage(uint8_t* out, int32_t capacity, rendezvousDirection direction, int32_t type);
// 10: one byte the client ignores.
int32_t packServiceNotice10(uint8_t* out, int32_t capacity, int32_t value);
bool readServiceNotice10(byteReader& reader, int32_t& value);

}  // namespace pendrel
