// One sender per message the client sends: each packs into a buffer sized once for the
// largest message and sends on the service stream; a message that does not fit its buffer
// is not sent.

#include "rendezvous/rendezvous_client.h"
#include "rendezvous/rendezvous_messages.h"

namespace pendrel {

namespace {
// The largest client message is 43 (1100 bytes) and the relayed 145, which this client does
// not send yet.
constexpr int32_t senderBufferSize = 1100;
}  // namespace

// `pack` names the buffer `out`; the length gets a name no sender's parameter has, so a
// parameter called `length` in `pack` is the caller's and not this one's.
#define PENDREL_SEND(pack)                                  \
  do {                                                      \
    uint8_t out[senderBufferSize];                          \
    const int32_t packedLength = pack;                      \
    if (packedLength > 0) sendToService(out, packedLength); \
  } while (0)

// As in the senders below, the pack function fills the macro's local buffer and returns the
// length. Zero or less sends nothing, and the caller is not told, so limits that deserve a message
// to the user must be checked before the call.
void rendezvousClient::sendVersionNumber() { PENDREL_SEND(packVersionNumber(out, sizeof out)); }
// Uses the login name held by the client, so loginName_ must be set before the login exchange
// begins. Strings go to the pack functions as C strings and therefore end at their first zero
// byte.
void rendezvousClient::sendPassWordChallengeG(const std::string& challenge) {
  PENDREL_SEND(packClientPassWordChallenge(out, sizeof out, loginName_.c_str(), challenge.c_str()));
}
// The digest is raw bytes and may contain zeros, so it is passed as a pointer and not as text. The
// array size in the parameter is not enforced by the language; the caller must supply 16 bytes.
void rendezvousClient::sendPassWordResponseMD5G(const uint8_t digest[16]) {
  PENDREL_SEND(packClientPassWordResponse(out, sizeof out, loginName_.c_str(), digest));
}
// The pack function takes a direction, which here is fixed to the one towards the service, and the
// status sent is true in every case.
void rendezvousClient::sendPassWordStatusG() {
  PENDREL_SEND(packPassWordStatus(out, sizeof out, rendezvousDirection::toService, true));
}
void rendezvousClient::sendPassWordEmployG() {
  PENDREL_SEND(packPassWordEmploy(out, sizeof out, rendezvousDirection::toService, true));
}
// Takes no login name, unlike the challenge and response messages; the same goes for
// sendCheckCurrentPassword.
void rendezvousClient::sendChangeUserPassword(const std::string& password) {
  PENDREL_SEND(packChangeUserPassword(out, sizeof out, password.c_str()));
}
void rendezvousClient::sendLogOffMultipleLocations() {
  PENDREL_SEND(packLogOffMultipleLocations(out, sizeof out, loginName_.c_str()));
}
void rendezvousClient::sendCheckCurrentPassword(const std::string& password) {
  PENDREL_SEND(packCheckCurrentPassword(out, sizeof out, password.c_str()));
}
// The name is a parameter and not loginName_, because the user being created need not be the one
// logged in.
void rendezvousClient::sendCreateNewUser(const std::string& name, const std::string& password) {
  PENDREL_SEND(packCreateNewUser(out, sizeof out, name.c_str(), password.c_str()));
}
void rendezvousClient::sendInstantMessageG(const std::string& recipient, const std::string& text) {
  PENDREL_SEND(packInstantMessage(out, sizeof out, recipient.c_str(), text.c_str()));
}
// Names the sender of a message, where sendInstantMessageG names its recipient; swapping the two
// would still compile.
void rendezvousClient::sendInstantMessageEchoG(const std::string& sender, const std::string& text) {
  PENDREL_SEND(packInstantMessageEcho(out, sizeof out, sender.c_str(), text.c_str()));
}
void rendezvousClient::sendUserIsTypingG(const std::string& peer) {
  PENDREL_SEND(packUserIsTyping(out, sizeof out, peer.c_str()));
}
// One message serves both changes: true adds the friend, false removes it. The local friends store
// is not touched here.
void rendezvousClient::sendAddRemoveBuddy(const std::string& name, bool add) {
  PENDREL_SEND(packAddRemoveBuddy(out, sizeof out, name.c_str(), add));
}
void rendezvousClient::sendMachineTypeMessage() { PENDREL_SEND(packMachineTypeMessage(out, sizeof out)); }
void rendezvousClient::sendInviteControlDesktop(const std::string& name) {
  PENDREL_SEND(packInviteControlDesktop(out, sizeof out, name.c_str()));
}
// The response code is passed on unchanged, here and in sendRequestControlDesktopResponse; its
// meaning is settled by the callers.
void rendezvousClient::sendInviteControlDesktopResponse(const std::string& inviter, int32_t response) {
  PENDREL_SEND(packInviteControlDesktopResponse(out, sizeof out, inviter.c_str(), response));
}
void rendezvousClient::sendRequestControlDesktopResponse(const std::string& requester, int32_t response) {
  PENDREL_SEND(packRequestControlDesktopResponse(out, sizeof out, requester.c_str(), response));
}
void rendezvousClient::sendAdvertisementHit(int32_t banner) {
  PENDREL_SEND(packAdvertisementHit(out, sizeof out, banner));
}
void rendezvousClient::sendStartAutoDownload() { PENDREL_SEND(packStartAutoDownload(out, sizeof out)); }
// The answer comes separately through roomListArrived, so callers must not expect rooms_ to be
// filled on return.
void rendezvousClient::sendRequestForRoomList() { PENDREL_SEND(packRequestForRoomList(out, sizeof out)); }
// Does not check the name's length; createRoomClicked does that and tells the user.
void rendezvousClient::sendCreateRoom(const std::string& room) {
  PENDREL_SEND(packCreateRoom(out, sizeof out, room.c_str()));
}
void rendezvousClient::sendEnterRoom(const std::string& room) {
  PENDREL_SEND(packEnterRoom(out, sizeof out, room.c_str()));
}
// The overload with a room name sends the text as it stands. The one-argument overload has by then
// checked the 400 character limit and added the newline.
void rendezvousClient::sendRoomText(const std::string& room, const std::string& text) {
  PENDREL_SEND(packRoomText(out, sizeof out, room.c_str(), text.c_str()));
}
// Changes no room state. The current room stays set until userLeftRoom sees this user's name.
void rendezvousClient::sendLeaveRoom(const std::string& room) {
  PENDREL_SEND(packLeaveRoom(out, sizeof out, room.c_str()));
}
// The record is counted bytes and not a string, so `length` must match it exactly. Room name,
// numbers and record share one 1100 byte buffer; a shape too large for it is dropped whole, not
// cut.
void rendezvousClient::sendVarerOrudAddShape(const std::string& room, int32_t clientId, int32_t shapeId, int32_t mode,
                                             const uint8_t* record, int32_t length) {
  PENDREL_SEND(packVarerOrudAddShape(out, sizeof out, room.c_str(), clientId, shapeId, mode, record, length));
}
// portTestTestClicked calls this only after trying to start its listener, as the service connects
// back to this port.
void rendezvousClient::sendPortTestTestPort(int32_t port) { PENDREL_SEND(packPortTestTestPort(out, sizeof out, port)); }
// The share must already accept these credentials when this goes out:
// startDirectConnectViewToShare sends only after offerShare has succeeded, otherwise the friend
// could arrive before the port is ready.
void rendezvousClient::sendTryConnectingToShare(const std::string& peer, int32_t port,
                                                const oneTimeCredentials& credentials) {
  PENDREL_SEND(packTryConnectingToShare(out, sizeof out, peer.c_str(), port, credentials.user.c_str(),
                                        credentials.password.c_str()));
}
// reverseFailed passes its own copy of the name, because endOffer resets the offer record before
// this call.
void rendezvousClient::sendFailedTwoWayPortAttempts(const std::string& peer) {
  PENDREL_SEND(packFailedTwoWayPortAttempts(out, sizeof out, peer.c_str()));
}

#undef PENDREL_SEND

}  // namespace pendrel
