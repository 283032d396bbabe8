/*
 * Checks how each message of the rendezvous protocol is packed into bytes and read back. Two
 * tables, one per direction, pair a pack call with a reader that compares the fields, and the
 * parameterised tests run every row through both a full round trip and all its shortened forms.
 * The tests after them work on hand-written bytes: the exact wire layout, the limits on strings
 * and message sizes, counts that don't match the data, and trailing bytes. In each of them the
 * type byte is read first, because the field readers start from the position just after it.
 */
#include "rendezvous/rendezvous_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pendrel {
namespace {

using bytes = std::vector<uint8_t>;
using way = rendezvousDirection;

// One message of the catalogue: how to pack it, and how to read it back and check it.
struct messageCase {
  // Shown in failure messages only. It may hold spaces and need not be unique, since the generated
  // test names are built from the type and the row index.
  const char* name;
  // Compared with the first byte of the packed message, and together with the direction it selects
  // the buffer size that the message must fit.
  int32_t type;
  // Needed beside the type because numbers 18 to 21 are used both ways, and not always with the
  // same fields: 18 towards the service carries a name and a challenge, 18 towards the client the
  // challenge alone.
  way direction;
  // Takes the output buffer and its capacity and returns the packed length including the type
  // byte, or a negative value when the message is refused.
  std::function<int32_t(uint8_t*, int32_t)> pack;
  // Expects a reader that has already passed the type byte. A refused read and a field with the
  // wrong value both give false, so the result alone doesn't tell which happened. Some rows set
  // their variable to 9 beforehand, so that an expected 0 proves the reader really stored it.
  std::function<bool(byteReader&)> readAndCheck;  // false when a field came back wrong
};

// The zero at index 1 is deliberate: code that treated the data as a string would stop after one
// byte, while counted data comes back with all four.
const uint8_t payload[] = {9, 0, 8, 7};
// Holds no zero byte, since the digest travels as a string field and would otherwise end early.
// With these values all sixteen bytes arrive and the terminator follows them.
const uint8_t digest[16] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
                            0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50};

// Compares contents; both arguments must be zero-terminated, as the string fields are after a
// successful read.
bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
// The length and the pointer are tested before the bytes, so the comparison runs only when the
// reader reported exactly four bytes and gave a place to find them.
bool samePayload(const uint8_t* data, int32_t length) {
  return length == 4 && data && std::memcmp(data, payload, 4) == 0;
}

// Rows for what a client sends. The two tests below pick up a new row by themselves, but a type
// whose last field may be missing must also be added to the optionalTail condition. Type 153 has
// two rows, one without a port, which has to read back as 0, and one with port 50123.
std::vector<messageCase> clientMessages() {
  // The lambdas capture nothing, so the rows can be copied and run long after this function has
  // returned; what they use must be literals or have static storage.
  return {
      {"instant message", 2, way::toService,
       [](uint8_t* o, int32_t c) { return packInstantMessage(o, c, "bob", "hello"); },
       [](byteReader& r) { nameAndTextFields f; return readInstantMessage(r, f) && same(f.name, "bob") && same(f.text, "hello"); }},
      {"add buddy", 5, way::toService, [](uint8_t* o, int32_t c) { return packAddRemoveBuddy(o, c, "bob", true); },
       [](byteReader& r) { nameAndByteFields f; return readAddRemoveBuddy(r, f) && same(f.name, "bob") && f.value == 1; }},
      {"typing", 13, way::toService, [](uint8_t* o, int32_t c) { return packUserIsTyping(o, c, "bob"); },
       [](byteReader& r) { char n[rendezvousStringCapacity]; return readUserIsTyping(r, n) && same(n, "bob"); }},
      {"echo", 15, way::toService, [](uint8_t* o, int32_t c) { return packInstantMessageEcho(o, c, "ann", "hi"); },
       [](byteReader& r) { nameAndTextFields f; return readInstantMessageEcho(r, f) && same(f.name, "ann") && same(f.text, "hi"); }},
      {"client challenge", 18, way::toService,
       [](uint8_t* o, int32_t c) { return packClientPassWordChallenge(o, c, "ann", "xyz"); },
       [](byteReader& r) { nameAndTextFields f; return readClientPassWordChallenge(r, f) && same(f.name, "ann") && same(f.text, "xyz"); }},
      {"client response", 19, way::toService,
       [](uint8_t* o, int32_t c) { return packClientPassWordResponse(o, c, "ann", digest); },
       [](byteReader& r) {
         nameAndTextFields f;
         // The length is checked before the sixteen bytes are compared, which shows that the
         // digest filled the field exactly and was closed by a terminator.
         return readClientPassWordResponse(r, f) && same(f.name, "ann") && std::strlen(f.text) == 16 &&
                std::memcmp(f.text, digest, 16) == 0;
       }},
      {"client status", 20, way::toService,
       [](uint8_t* o, int32_t c) { return packPassWordStatus(o, c, way::toService, true); },
       [](byteReader& r) { int32_t v = 0; return readPassWordStatus(r, way::toService, v) && v == 1; }},
      {"client employ", 21, way::toService,
       [](uint8_t* o, int32_t c) { return packPassWordEmploy(o, c, way::toService, true); },
       [](byteReader& r) { int32_t v = 0; return readPassWordEmploy(r, way::toService, v) && v == 1; }},
      {"version", 22, way::toService, [](uint8_t* o, int32_t c) { return packVersionNumber(o, c); },
       [](byteReader& r) { versionFields f; return readVersionNumber(r, f) && f.version == 21 && f.machineType == 4; }},
      {"change password", 25, way::toService, [](uint8_t* o, int32_t c) { return packChangeUserPassword(o, c, "new"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readChangeUserPassword(r, t) && same(t, "new"); }},
      {"log off others", 27, way::toService, [](uint8_t* o, int32_t c) { return packLogOffMultipleLocations(o, c, "ann"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readLogOffMultipleLocations(r, t) && same(t, "ann"); }},
      {"check password", 28, way::toService, [](uint8_t* o, int32_t c) { return packCheckCurrentPassword(o, c, "old"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readCheckCurrentPassword(r, t) && same(t, "old"); }},
      {"room list request", 33, way::toService, [](uint8_t* o, int32_t c) { return packRequestForRoomList(o, c); },
       [](byteReader& r) { return r.atEnd(); }},
      {"create room", 35, way::toService, [](uint8_t* o, int32_t c) { return packCreateRoom(o, c, "Lobby"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readCreateRoom(r, t) && same(t, "Lobby"); }},
      {"enter room", 36, way::toService, [](uint8_t* o, int32_t c) { return packEnterRoom(o, c, "Lobby"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readEnterRoom(r, t) && same(t, "Lobby"); }},
      {"room text", 38, way::toService, [](uint8_t* o, int32_t c) { return packRoomText(o, c, "Lobby", "hi\n"); },
       [](byteReader& r) { nameAndTextFields f; return readRoomText(r, f) && same(f.name, "Lobby") && same(f.text, "hi\n"); }},
      {"leave room", 41, way::toService, [](uint8_t* o, int32_t c) { return packLeaveRoom(o, c, "Lobby"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readLeaveRoom(r, t) && same(t, "Lobby"); }},
      {"add shape", 43, way::toService,
       [](uint8_t* o, int32_t c) { return packVarerOrudAddShape(o, c, "Lobby", 7, -3, 2, payload, 4); },
       [](byteReader& r) {
         addShapeFields f;
         // The shape id is negative to show that the sign survives the trip, and id 7, id -3 and
         // mode 2 all differ, so two swapped numbers would be noticed.
         return readVarerOrudAddShape(r, f) && same(f.room, "Lobby") && f.clientId == 7 && f.shapeId == -3 &&
                f.mode == 2 && samePayload(f.shape, f.length);
       }},
      {"object data", 145, way::toService,
       [](uint8_t* o, int32_t c) { return packObjectDataToUser(o, c, "bob", 51, payload, 4); },
       [](byteReader& r) {
         objectDataFields f;
         // Channel 51 and length 4 are different numbers, so a reader that mixed up the two would
         // fail here.
         return readObjectDataToUser(r, f) && same(f.peer, "bob") && f.channel == 51 && samePayload(f.data, f.length);
       }},
      {"create user", 148, way::toService, [](uint8_t* o, int32_t c) { return packCreateNewUser(o, c, "ann", "pw"); },
       [](byteReader& r) { createUserFields f; return readCreateNewUser(r, f) && same(f.name, "ann") && same(f.password, "pw") && f.flag == 0; }},
      {"machine type", 150, way::toService, [](uint8_t* o, int32_t c) { return packMachineTypeMessage(o, c); },
       [](byteReader& r) { nameAndByteFields f; return readMachineTypeMessage(r, f) && f.value == 4; }},
      {"invite", 151, way::toService, [](uint8_t* o, int32_t c) { return packInviteControlDesktop(o, c, "bob"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readInviteControlDesktop(r, t) && same(t, "bob"); }},
      {"invite answer", 153, way::toService,
       [](uint8_t* o, int32_t c) { return packInviteControlDesktopResponse(o, c, "ann", 1); },
       [](byteReader& r) { answerWithPortFields f; return readInviteControlDesktopResponse(r, f) && same(f.name, "ann") && f.response == 1 && f.reversePort == 0; }},
      {"invite answer with port", 153, way::toService,
       [](uint8_t* o, int32_t c) { return packInviteControlDesktopResponse(o, c, "ann", 4, 50123); },
       [](byteReader& r) { answerWithPortFields f; return readInviteControlDesktopResponse(r, f) && f.response == 4 && f.reversePort == 50123; }},
      {"request control", 155, way::toService,
       [](uint8_t* o, int32_t c) { return packRequestControlDesktop(o, c, "ann", 40000); },
       [](byteReader& r) { answerWithPortFields f; return readRequestControlDesktop(r, f) && same(f.name, "ann") && f.reversePort == 40000; }},
      {"request answer", 157, way::toService,
       [](uint8_t* o, int32_t c) { return packRequestControlDesktopResponse(o, c, "bob", 3); },
       [](byteReader& r) { nameAndByteFields f; return readRequestControlDesktopResponse(r, f) && same(f.name, "bob") && f.value == 3; }},
      {"banner hit", 171, way::toService, [](uint8_t* o, int32_t c) { return packAdvertisementHit(o, c, 3); },
       [](byteReader& r) { int32_t v = 0; return readAdvertisementHit(r, v) && v == 3; }},
      {"version alt", 173, way::toService, [](uint8_t* o, int32_t c) { return packVersionNumberAlt(o, c); },
       [](byteReader& r) { versionFields f; return readVersionNumberAlt(r, f) && f.version == 3 && f.machineType == 4 && f.sharingApplication == 1; }},
      {"auto download", 175, way::toService, [](uint8_t* o, int32_t c) { return packStartAutoDownload(o, c); },
       [](byteReader& r) { int32_t v = 9; return readStartAutoDownload(r, v) && v == 0; }},
      {"relay disconnect", 241, way::toService, [](uint8_t* o, int32_t c) { return packShareDisconnectFarreach(o, c, "bob"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readShareDisconnectFarreach(r, t) && same(t, "bob"); }},
      {"port test", 243, way::toService, [](uint8_t* o, int32_t c) { return packPortTestTestPort(o, c, 8881); },
       [](byteReader& r) { int32_t p = 0; return readPortTestTestPort(r, p) && p == 8881; }},
      {"share offer", 245, way::toService,
       [](uint8_t* o, int32_t c) { return packTryConnectingToShare(o, c, "bob", 8881, "ABC", "XYZ"); },
       [](byteReader& r) {
         shareOfferFields f;
         // Peer, user and password hold three different strings, so fields read in the wrong order
         // can't pass.
         return readTryConnectingToShare(r, f) && same(f.peer, "bob") && f.port == 8881 && same(f.user, "ABC") && same(f.password, "XYZ");
       }},
      {"direct report", 247, way::toService,
       [](uint8_t* o, int32_t c) { return packDirectConnectReport(o, c, "ann", directConnectFailed); },
       [](byteReader& r) { nameAndByteFields f; f.value = 9; return readDirectConnectReport(r, f) && same(f.name, "ann") && f.value == 0; }},
      {"two-way failed", 249, way::toService, [](uint8_t* o, int32_t c) { return packFailedTwoWayPortAttempts(o, c, "bob"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readFailedTwoWayPortAttempts(r, t) && same(t, "bob"); }},
  };
}

// Rows for what the service sends. Messages that consist of the type byte alone share
// packBareMessage, and their check is that the reader is at its end once the type has been read.
// The friends list appears twice, with two entries and with none, because an empty list must still
// deliver the fields that come after it.
std::vector<messageCase> serviceMessages() {
  // Static because the banner lambda refers to it without a capture and runs after this function
  // has returned. The third address is empty on purpose.
  static const char* const banners[4] = {"http://a", "http://b", "", "http://d"};
  return {
      {"text", 1, way::toClient, [](uint8_t* o, int32_t c) { return packServiceText(o, c, "Welcome"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readServiceText(r, t) && same(t, "Welcome"); }},
      {"instant message", 4, way::toClient, [](uint8_t* o, int32_t c) { return packInstantMessageDelivery(o, c, "ann", "hi"); },
       [](byteReader& r) { nameAndTextFields f; return readInstantMessageDelivery(r, f) && same(f.name, "ann") && same(f.text, "hi"); }},
      {"notice 6", 6, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 6); },
       [](byteReader& r) { return r.atEnd(); }},
      {"presence", 9, way::toClient, [](uint8_t* o, int32_t c) { return packBuddyPresence(o, c, "bob", true); },
       [](byteReader& r) { nameAndByteFields f; return readBuddyPresence(r, f) && same(f.name, "bob") && f.value == 1; }},
      {"notice 10", 10, way::toClient, [](uint8_t* o, int32_t c) { return packServiceNotice10(o, c, 5); },
       [](byteReader& r) { int32_t v = 0; return readServiceNotice10(r, v) && v == 5; }},
      {"friends list", 11, way::toClient,
       [](uint8_t* o, int32_t c) { return packFriendsList(o, c, {{"bob", 1}, {"cy", 0}}, 77, "192.0.2.5"); },
       [](byteReader& r) {
         friendsListFields f;
         // The client id and the address come after the entries on the wire, so 77 and the address
         // read correctly only if both entries were consumed to the exact byte. The size is
         // checked first, which keeps the indexing within the list.
         return readFriendsList(r, f) && f.friends.size() == 2 && f.friends[0].name == "bob" && f.friends[0].online == 1 &&
                f.friends[1].name == "cy" && f.friends[1].online == 0 && f.clientId == 77 && same(f.publicAddress, "192.0.2.5");
       }},
      {"empty friends list", 11, way::toClient, [](uint8_t* o, int32_t c) { return packFriendsList(o, c, {}, 1, ""); },
       [](byteReader& r) { friendsListFields f; return readFriendsList(r, f) && f.friends.empty() && f.clientId == 1; }},
      {"removed", 12, way::toClient, [](uint8_t* o, int32_t c) { return packBuddyRemoved(o, c, "bob"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readBuddyRemoved(r, t) && same(t, "bob"); }},
      {"typing", 14, way::toClient, [](uint8_t* o, int32_t c) { return packFriendIsTyping(o, c, "bob"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readFriendIsTyping(r, t) && same(t, "bob"); }},
      {"own copy", 16, way::toClient, [](uint8_t* o, int32_t c) { return packInstantMessageCopy(o, c, "bob", "yo"); },
       [](byteReader& r) { nameAndTextFields f; return readInstantMessageCopy(r, f) && same(f.name, "bob") && same(f.text, "yo"); }},
      {"invalid login", 17, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 17); },
       [](byteReader& r) { return r.atEnd(); }},
      {"service challenge", 18, way::toClient, [](uint8_t* o, int32_t c) { return packServicePassWordChallenge(o, c, "abc"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readServicePassWordChallenge(r, t) && same(t, "abc"); }},
      {"service response", 19, way::toClient, [](uint8_t* o, int32_t c) { return packServicePassWordResponse(o, c, digest); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readServicePassWordResponse(r, t) && std::memcmp(t, digest, 16) == 0 && t[16] == 0; }},
      {"service status", 20, way::toClient, [](uint8_t* o, int32_t c) { return packPassWordStatus(o, c, way::toClient, false); },
       [](byteReader& r) { int32_t v = 9; return readPassWordStatus(r, way::toClient, v) && v == 0; }},
      {"service employ", 21, way::toClient, [](uint8_t* o, int32_t c) { return packPassWordEmploy(o, c, way::toClient, true); },
       [](byteReader& r) { int32_t v = 0; return readPassWordEmploy(r, way::toClient, v) && v == 1; }},
      {"version refused", 23, way::toClient, [](uint8_t* o, int32_t c) { return packVersionRefused(o, c, "old"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readVersionRefused(r, t) && same(t, "old"); }},
      {"new password", 24, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 24); },
       [](byteReader& r) { return r.atEnd(); }},
      {"elsewhere", 26, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 26); },
       [](byteReader& r) { return r.atEnd(); }},
      {"password result", 29, way::toClient, [](uint8_t* o, int32_t c) { return packCurrentPasswordResult(o, c, true); },
       [](byteReader& r) { int32_t v = 0; return readCurrentPasswordResult(r, v) && v == 1; }},
      {"lan 31", 31, way::toClient, [](uint8_t* o, int32_t c) { return packLanDiscovery(o, c, 31, payload, 4); },
       [](byteReader& r) { rawDataFields f; return readLanDiscovery(r, 31, f) && samePayload(f.data, f.length); }},
      {"lan 32", 32, way::toClient, [](uint8_t* o, int32_t c) { return packLanDiscovery(o, c, 32, payload, 4); },
       [](byteReader& r) { rawDataFields f; return readLanDiscovery(r, 32, f) && samePayload(f.data, f.length); }},
      {"room list", 34, way::toClient, [](uint8_t* o, int32_t c) { return packRoomList(o, c, {{"A", 3}, {"b", 0}}); },
       [](byteReader& r) {
         roomListFields f;
         // The size test comes first, so rooms[0] and rooms[1] are touched only when both exist.
         return readRoomList(r, f) && f.rooms.size() == 2 && f.rooms[0].name == "A" && f.rooms[0].users == 3 && f.rooms[1].name == "b";
       }},
      {"entered room", 37, way::toClient, [](uint8_t* o, int32_t c) { return packYouEnteredRoom(o, c, "A", {"ann", "bob"}); },
       [](byteReader& r) {
         roomMembersFields f;
         // Comparing whole vectors covers the number of members, their names and their order in
         // one step.
         return readYouEnteredRoom(r, f) && same(f.room, "A") && f.members == std::vector<std::string>{"ann", "bob"};
       }},
      {"room text", 39, way::toClient, [](uint8_t* o, int32_t c) { return packRoomTextDelivery(o, c, "A", "ann", "hi\n"); },
       [](byteReader& r) { roomTextFields f; return readRoomTextDelivery(r, f) && same(f.room, "A") && same(f.user, "ann") && same(f.text, "hi\n"); }},
      {"user entered", 40, way::toClient, [](uint8_t* o, int32_t c) { return packUserEnteredRoom(o, c, "A", "bob"); },
       [](byteReader& r) { nameAndTextFields f; return readUserEnteredRoom(r, f) && same(f.name, "A") && same(f.text, "bob"); }},
      {"user left", 42, way::toClient, [](uint8_t* o, int32_t c) { return packUserLeftRoom(o, c, "A", "bob"); },
       [](byteReader& r) { nameAndTextFields f; return readUserLeftRoom(r, f) && same(f.name, "A") && same(f.text, "bob"); }},
      {"shape", 44, way::toClient, [](uint8_t* o, int32_t c) { return packVarerOrudShape(o, c, "A", 1, payload, 4); },
       [](byteReader& r) { shapeFields f; return readVarerOrudShape(r, f) && same(f.room, "A") && f.mode == 1 && samePayload(f.shape, f.length); }},
      {"object data", 146, way::toClient, [](uint8_t* o, int32_t c) { return packObjectDataFromUser(o, c, "bob", 4, payload, 4); },
       [](byteReader& r) { objectDataFields f; return readObjectDataFromUser(r, f) && same(f.peer, "bob") && f.channel == 4 && samePayload(f.data, f.length); }},
      {"notice 147", 147, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 147); },
       [](byteReader& r) { return r.atEnd(); }},
      {"create result", 149, way::toClient, [](uint8_t* o, int32_t c) { return packCreateNewUserResult(o, c, true, "ann"); },
       [](byteReader& r) { createUserResultFields f; return readCreateNewUserResult(r, f) && f.result == 1 && same(f.name, "ann"); }},
      {"invitation", 152, way::toClient, [](uint8_t* o, int32_t c) { return packInviteControlDesktopDelivery(o, c, "ann"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readInviteControlDesktopDelivery(r, t) && same(t, "ann"); }},
      {"invitation answer", 154, way::toClient, [](uint8_t* o, int32_t c) { return packInviteResponseDelivery(o, c, "bob", 4); },
       [](byteReader& r) { inviteResponseFields f; return readInviteResponseDelivery(r, f) && same(f.name, "bob") && f.response == 4; }},
      {"control request", 156, way::toClient, [](uint8_t* o, int32_t c) { return packRequestControlDesktopDelivery(o, c, "bob"); },
       [](byteReader& r) { controlRequestFields f; return readRequestControlDesktopDelivery(r, f) && same(f.requester, "bob"); }},
      {"request answer", 158, way::toClient, [](uint8_t* o, int32_t c) { return packRequestResponseDelivery(o, c, "ann", 2); },
       [](byteReader& r) { nameAndByteFields f; return readRequestResponseDelivery(r, f) && same(f.name, "ann") && f.value == 2; }},
      {"connectivity", 160, way::toClient, [](uint8_t* o, int32_t c) { return packConnectivityResult(o, c, true); },
       [](byteReader& r) { int32_t v = 0; return readConnectivityResult(r, v) && v == 1; }},
      {"relay last friend", 161, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 161); },
       [](byteReader& r) { return r.atEnd(); }},
      {"relay delivered", 163, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 163); },
       [](byteReader& r) { return r.atEnd(); }},
      {"relay view", 165, way::toClient, [](uint8_t* o, int32_t c) { return packRelayViewPeer(o, c, "ann"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readRelayViewPeer(r, t) && same(t, "ann"); }},
      {"relay share", 167, way::toClient, [](uint8_t* o, int32_t c) { return packRelayShareStart(o, c, "bob"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readRelayShareStart(r, t) && same(t, "bob"); }},
      {"relay offline", 168, way::toClient, [](uint8_t* o, int32_t c) { return packRelayPeerOffline(o, c, "bob"); },
       [](byteReader& r) { char t[rendezvousStringCapacity]; return readRelayPeerOffline(r, t) && same(t, "bob"); }},
      {"banners", 170, way::toClient, [](uint8_t* o, int32_t c) { return packBannerAddresses(o, c, banners); },
       [](byteReader& r) {
         bannerFields f;
         // An empty address must keep its place: if it were dropped, the fourth address would move
         // from index 3 to index 2 and both of the last comparisons would fail.
         return readBannerAddresses(r, f) && same(f.address[0], "http://a") && same(f.address[2], "") && same(f.address[3], "http://d");
       }},
      {"update offer", 174, way::toClient, [](uint8_t* o, int32_t c) { return packUpdateOffer(o, c, "Update?", "a.tgz", "b", 1234); },
       [](byteReader& r) {
         updateOfferFields f;
         // Question, first file name and second file name are all different, so an exchange
         // between any two of them shows up.
         return readUpdateOffer(r, f) && same(f.question, "Update?") && same(f.fileName, "a.tgz") && same(f.secondFileName, "b") && f.size == 1234;
       }},
      {"update piece", 176, way::toClient, [](uint8_t* o, int32_t c) { return packUpdatePiece(o, c, payload, 4); },
       [](byteReader& r) { updatePieceFields f; return readUpdatePiece(r, f) && samePayload(f.data, f.length); }},
      {"close", 235, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 235); },
       [](byteReader& r) { return r.atEnd(); }},
      {"viewer left", 240, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 240); },
       [](byteReader& r) { return r.atEnd(); }},
      {"sharer left", 242, way::toClient, [](uint8_t* o, int32_t c) { return packBareMessage(o, c, way::toClient, 242); },
       [](byteReader& r) { return r.atEnd(); }},
      {"port test result", 244, way::toClient, [](uint8_t* o, int32_t c) { return packPortTestResult(o, c, true, "QWERT"); },
       [](byteReader& r) { portTestResultFields f; return readPortTestResult(r, f) && f.passed == 1 && same(f.text, "QWERT"); }},
      {"direct offer", 246, way::toClient,
       [](uint8_t* o, int32_t c) { return packDirectOffer(o, c, "ann", 8881, "127.0.0.1", "ABC", "XYZ"); },
       [](byteReader& r) {
         directOfferFields f;
         // Four strings and a port, all with different values, so each field is tied to its own
         // place in the message.
         return readDirectOffer(r, f) && same(f.peer, "ann") && f.port == 8881 && same(f.address, "127.0.0.1") &&
                same(f.user, "ABC") && same(f.password, "XYZ");
       }},
      {"reverse connect", 248, way::toClient, [](uint8_t* o, int32_t c) { return packReverseConnect(o, c, "bob", 40000, "127.0.0.1"); },
       [](byteReader& r) { reverseConnectFields f; return readReverseConnect(r, f) && same(f.peer, "bob") && f.port == 40000 && same(f.address, "127.0.0.1"); }},
  };
}

// Packs one row into a buffer of the largest message size and trims it to the length returned. The
// result is empty when the row's pack call refuses, which no accepted message can be, since it has
// at least its type byte.
bytes packed(const messageCase& c) {
  bytes out(rendezvousLargestMessage);
  const int32_t length = c.pack(out.data(), static_cast<int32_t>(out.size()));
  // Has to come before the resize: a negative length cast to size_t would become an enormous size.
  if (length < 0) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

// Adds nothing to the gtest base class; it exists so that both tables can be run through the same
// two test bodies.
class catalogue : public ::testing::TestWithParam<messageCase> {};

TEST_P(catalogue, PacksAndReadsBack) {
  const messageCase& c = GetParam();
  const bytes message = packed(c);
  // Stops the test here when packing was refused, so the steps below have at least a type byte to
  // work on.
  ASSERT_FALSE(message.empty()) << c.name;
  // The readers refuse a message larger than the buffer of its type, so what the packer produces
  // has to stay within the same limit.
  EXPECT_LE(static_cast<int32_t>(message.size()), rendezvousBufferSize(c.type, c.direction)) << c.name;
  byteReader reader(message.data(), static_cast<int32_t>(message.size()));
  // Besides checking the number, this call moves the reader past the type byte to the first field,
  // which is where readAndCheck has to begin.
  ASSERT_EQ(c.type, readRendezvousType(reader)) << c.name;
  EXPECT_TRUE(c.readAndCheck(reader)) << c.name;
}

// Cuts each message at every length from one byte up to one byte short. The presence message, for
// example, is the type, 'b', 'o', 'b', a zero and the flag, six bytes: a cut at 4 leaves a name
// without its terminator, a cut at 5 a name without its flag. Messages of a single byte have no
// shorter form, so the loop doesn't run for them.
TEST_P(catalogue, ShortMessagesAreRefusedWithoutReadingPastThem) {
  const messageCase& c = GetParam();
  const bytes message = packed(c);
  // Every cut of the message, each in its own exact-size buffer so a read beyond it would
  // be seen by the address sanitizer.
  for (size_t cut = 1; cut < message.size(); ++cut) {
    // Allocated with exactly the cut length: a vector may have spare capacity behind its data,
    // where a read beyond the end could go unnoticed.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[cut]);
    std::memcpy(exact.get(), message.data(), cut);
    byteReader reader(exact.get(), static_cast<int32_t>(cut));
    // The value isn't needed, only the step past the type byte, which is present because the
    // smallest cut is 1.
    readRendezvousType(reader);
    // For these types the reader may accept a message that ends early, the port of an invite
    // answer being one such field, so no verdict is demanded from a cut. The offset check below
    // still applies to them.
    const bool optionalTail = c.type == inviteControlDesktopResponseType || c.type == requestControlDesktopType ||
                              c.type == lanDiscoveryRequestType || c.type == lanDiscoveryAnswerType;
    const bool read = c.readAndCheck(reader);
    if (!optionalTail) {
      EXPECT_FALSE(read) << c.name << " cut at " << cut;
    }
    // Holds whether the read was accepted or refused: a reader must not move its position beyond
    // the bytes it was given.
    EXPECT_LE(reader.offset(), static_cast<int32_t>(cut));
  }
}

// The name generator joins type and index because gtest wants unique names made of letters, digits
// and underscores. The index is what separates rows of equal type: the two invite answers become
// type153_22 and type153_23.
INSTANTIATE_TEST_SUITE_P(ClientToService, catalogue, ::testing::ValuesIn(clientMessages()),
                         [](const auto& info) { return "type" + std::to_string(info.param.type) + "_" + std::to_string(info.index); });
// The index is needed here too, as the filled and the empty friends list are both type 11 and
// become type11_5 and type11_6.
INSTANTIATE_TEST_SUITE_P(ServiceToClient, catalogue, ::testing::ValuesIn(serviceMessages()),
                         [](const auto& info) { return "type" + std::to_string(info.param.type) + "_" + std::to_string(info.index); });

// Round trips can't notice a packer and a reader that are wrong in the same way, so these samples
// fix the bytes themselves. In each line the vector copies the buffer only after the pack call has
// filled it and returned its length. The extra parentheses keep the macro from splitting the
// braced list at its commas.
TEST(RendezvousMessages, WireLayoutOfSampleMessages) {
  uint8_t out[64];
  // The version number takes two bytes with the high one first, so 21 is 0, 21; the machine type 4
  // takes one byte.
  EXPECT_EQ((bytes{22, 0, 21, 4}), bytes(out, out + packVersionNumber(out, sizeof out)));
  // A string is its characters and a zero, with no length in front, and the add flag is a single
  // byte.
  EXPECT_EQ((bytes{5, 'b', 0, 1}), bytes(out, out + packAddRemoveBuddy(out, sizeof out, "b", true)));
  // The port is four bytes, high byte first: 0x22 is 34, and 34 * 256 + 177 = 8881.
  EXPECT_EQ((bytes{243, 0, 0, 0x22, 0xB1}), bytes(out, out + packPortTestTestPort(out, sizeof out, 8881)));
  // The result takes two bytes here, unlike the one-byte flag of the buddy message above.
  EXPECT_EQ((bytes{244, 0, 1, 'Q', 0}), bytes(out, out + packPortTestResult(out, sizeof out, true, "Q")));
  // After the name's own zero the answer 4 is written as two bytes, 0 and 4.
  EXPECT_EQ((bytes{154, 'b', 0, 0, 4}), bytes(out, out + packInviteResponseDelivery(out, sizeof out, "b", 4)));
  // In order: a two-byte count of 1, the name 'b' with its zero, one byte for online, the client
  // id 9 in four bytes, and a lone zero for the empty address.
  EXPECT_EQ((bytes{11, 0, 1, 'b', 0, 1, 0, 0, 0, 9, 0}),
            bytes(out, out + packFriendsList(out, sizeof out, {{"b", 1}}, 9, "")));
}

TEST(RendezvousMessages, StringsOverNineHundredNinetyNineCharactersAreRefused) {
  // The longest string that is accepted. Its terminator is not counted, so it takes one byte more
  // than this on the wire.
  const std::string longest(rendezvousStringLimit, 'x');
  const std::string tooLong(rendezvousStringLimit + 1, 'x');
  std::vector<uint8_t> out(rendezvousLargestMessage);
  const int32_t capacity = static_cast<int32_t>(out.size());
  EXPECT_GT(packServiceText(out.data(), capacity, longest.c_str()), 0);
  EXPECT_EQ(-1, packServiceText(out.data(), capacity, tooLong.c_str()));

  // A received string of 1000 characters is refused; one of 999 is read whole.
  for (const std::string* text : {&longest, &tooLong}) {
    // Built by hand, because the packer refuses the longer string and could never produce this
    // input.
    bytes message{serviceTextType};
    message.insert(message.end(), text->begin(), text->end());
    message.push_back(0);
    byteReader reader(message.data(), static_cast<int32_t>(message.size()));
    readRendezvousType(reader);
    char into[rendezvousStringCapacity];
    // Comparing the addresses gives the expected outcome: true for the round with longest, false
    // for the one with tooLong.
    EXPECT_EQ(text == &longest, readServiceText(reader, into)) << text->size();
  }
  // Inside a list as well.
  bytes list{friendsListType, 0, 1};
  // The entry's name has 1000 characters, one above the limit.
  list.insert(list.end(), tooLong.begin(), tooLong.end());
  // Completes the message properly: the name's zero, online 1, client id 1 and an empty address.
  // That leaves the length of the name as the only reason to refuse it.
  list.insert(list.end(), {0, 1, 0, 0, 0, 1, 0});
  byteReader reader(list.data(), static_cast<int32_t>(list.size()));
  readRendezvousType(reader);
  friendsListFields fields;
  EXPECT_FALSE(readFriendsList(reader, fields));
}

TEST(RendezvousMessages, MessagesOverTheirTypesBufferAreRefused) {
  std::vector<uint8_t> out(rendezvousLargestMessage);
  const int32_t capacity = static_cast<int32_t>(out.size());
  // An instant message is built in 600 bytes: recipient and text together must fit.
  const std::string text(590, 't');
  // 1 type byte, 4 for "bob" with its zero and 591 for the text make 596, just inside the 600.
  EXPECT_GT(packInstantMessage(out.data(), capacity, "bob", text.c_str()), 0);
  // The same text with a name of 22 characters needs 1 + 23 + 591 = 615 bytes. Neither string is
  // too long by itself; it is their sum that is refused, although the caller's buffer has plenty
  // of room.
  EXPECT_EQ(-1, packInstantMessage(out.data(), capacity, "bobby-with-a-long-name", text.c_str()));
  // The reader refuses a longer one even though its fields are well formed.
  bytes message{sendInstantMessageType, 'b', 0};
  // The whole message comes to 3 + 700 + 1 = 704 bytes, above the 600 of its type, while the text
  // stays well below the string limit.
  message.insert(message.end(), 700, 't');
  message.push_back(0);
  byteReader reader(message.data(), static_cast<int32_t>(message.size()));
  readRendezvousType(reader);
  nameAndTextFields fields;
  EXPECT_FALSE(readInstantMessage(reader, fields));
  // The offset of 1 is the type byte alone, so the size of the whole message is judged before any
  // field is touched.
  EXPECT_EQ(1, reader.offset());  // not a byte of the fields was read
  // Shapes: 1100 bytes in all; relayed data: 21000.
  std::vector<uint8_t> big(21000);
  // The data by itself would use up all 1100 bytes, leaving nothing for the type, the room and the
  // numbers. With 1000 bytes in the next line, 100 remain for them.
  EXPECT_EQ(-1, packVarerOrudAddShape(out.data(), capacity, "A", 1, 2, 0, big.data(), 1100));
  EXPECT_GT(packVarerOrudAddShape(out.data(), capacity, "A", 1, 2, 0, big.data(), 1000), 0);
  // The same pattern at the larger limit: 21000 bytes of data leave no room for the type, peer and
  // channel, whereas 20000 leave 1000.
  EXPECT_EQ(-1, packObjectDataToUser(out.data(), capacity, "b", 4, big.data(), 21000));
  EXPECT_GT(packObjectDataToUser(out.data(), capacity, "b", 4, big.data(), 20000), 0);
  // The caller's capacity bounds too.
  EXPECT_EQ(-1, packServiceText(out.data(), 5, "toolong"));
  // No message to the client has the number 99, so it is refused however large the buffer is.
  EXPECT_EQ(-1, packBareMessage(out.data(), capacity, way::toClient, 99));
}

TEST(RendezvousMessages, CountsThatClaimMoreThanTheMessageHoldsAreRefused) {
  // A bytes(n) count past the end, a negative count, a list longer than its entries.
  const bytes shape{varerOrudShapeType, 'A', 0, 0, 0, 0, 0, 9, 1, 2};
  // All bits set in a four-byte count read as -1. A check that only asked whether the count
  // exceeds the remaining bytes would let a negative one through.
  const bytes negative{updatePieceType, 0xFF, 0xFF, 0xFF, 0xFF};
  // 0x7F, 0xFF announces 32767 rooms with five bytes left. Every entry needs at least the zero of
  // its name, so the data runs out long before the count is met.
  const bytes list{roomListType, 0x7F, 0xFF, 'A', 0, 0, 1, 0};
  {
    // Every case gets its own reader, as the position and outcome of one read must not carry over
    // into the next.
    byteReader reader(shape.data(), static_cast<int32_t>(shape.size()));
    readRendezvousType(reader);
    shapeFields fields;
    EXPECT_FALSE(readVarerOrudShape(reader, fields));
  }
  {
    byteReader reader(negative.data(), static_cast<int32_t>(negative.size()));
    readRendezvousType(reader);
    updatePieceFields fields;
    EXPECT_FALSE(readUpdatePiece(reader, fields));
  }
  {
    byteReader reader(list.data(), static_cast<int32_t>(list.size()));
    readRendezvousType(reader);
    roomListFields fields;
    EXPECT_FALSE(readRoomList(reader, fields));
  }
}

TEST(RendezvousMessages, EmptyStringTakesOneByteAndTrailingBytesAreIgnored) {
  uint8_t out[16];
  // The type byte and the terminator: an empty string is still written as a field, so the fields
  // after it keep their order.
  EXPECT_EQ(2, packServiceText(out, sizeof out, ""));
  // Complete after the flag 1; the two 0xEE bytes belong to no field.
  const bytes message{buddyPresenceType, 'b', 0, 1, 0xEE, 0xEE};
  byteReader reader(message.data(), static_cast<int32_t>(message.size()));
  readRendezvousType(reader);
  nameAndByteFields fields;
  // Extra bytes at the end are accepted, in contrast to missing ones, so a reader must not insist
  // on having reached the end of the message.
  EXPECT_TRUE(readBuddyPresence(reader, fields));
  // Shows that the flag was taken from its own position and not from the bytes behind it.
  EXPECT_EQ(1, fields.value);
}

}  // namespace
}  // namespace pendrel
