// The viewing application's part on the rendezvous service.

#include "tools/viewer/rendezvous_viewer.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "rendezvous/login_digest.h"

namespace pendrel {
namespace {

constexpr const char* serviceStreamName = "CorvaneClient";
constexpr int32_t challengeTries = 64;
constexpr int32_t friendsStoreSize = 100;

int32_t capacityOf(const std::vector<uint8_t>& buffer) { return static_cast<int32_t>(buffer.size()); }

// The length test comes first because std::equal reads b as far as a goes; the casts keep tolower
// from getting negative values.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A challenge for the service whose digest holds no zero byte, so the service's answer
// is compared over all 16 bytes.
void makeOwnChallenge(char* into, size_t capacity, const std::string& name, const std::string& password) {
  for (int32_t attempt = 0; attempt < challengeTries; ++attempt) {
    unsigned char random[12];
    if (RAND_bytes(random, sizeof random) != 1) break;
    // Each byte becomes two hex digits, with the terminator rewritten after every pair: byte 11
    // fills positions 22 and 23 and ends the text at 24. The capacity test covers that terminator,
    // so a smaller buffer gets a shorter challenge, not an overrun.
    for (size_t i = 0; i < sizeof random && 2 * i + 2 < capacity; ++i) std::snprintf(into + 2 * i, 3, "%02x", random[i]);
    if (!digestHoldsZeroByte(into, name.c_str(), password.c_str())) return;
  }
}

}  // namespace

// out_ is sized once for the largest message and shared by the pack calls that go through send().
// A message must therefore be sent before the next one is packed.
rendezvousViewer::rendezvousViewer(tickClock& clock, reporter& report, rendezvousViewerSettings settings)
    : clock_(clock),
      report_(report),
      settings_(settings),
      server_(std::make_unique<streamServer>(clock, report)),
      out_(rendezvousLargestMessage) {
  server_->announceDisconnects = 1;
}

// The stream's delete callback writes this object's state, so it goes before the members do.
rendezvousViewer::~rendezvousViewer() {
  if (stream_) server_->setDeleteCallBack(stream_, nullptr);
  server_.reset();
}

bool rendezvousViewer::open(const char* host, int port) {
  // A running connection is left alone: only a viewer that is idle, closed or has just created an
  // account may open another.
  if (phase_ != rendezvousPhase::idle && phase_ != rendezvousPhase::closed && phase_ != rendezvousPhase::created)
    return false;
  if (stream_) server_->disconnectNCloseEndpoint(stream_);
  stream_ = server_->connectToStreamNoWait(serviceStreamName, host, port, rendezvousStreamSize, rendezvousStreamSize);
  if (!stream_) {
    close("the service could not be reached");
    return false;
  }
  server_->streamAddChannel(stream_, rendezvousChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) { received(data, length); }, 0);
  server_->setDeleteCallBack(stream_, [this](streamInfo* gone) {
    // close() clears stream_ before it disconnects, so the deletion it causes stops here. A drop
    // from the other side still matches and goes on to close() with its own reason.
    if (gone != stream_) return;
    stream_ = nullptr;
    if (phase_ != rendezvousPhase::created) close("the connection to the service was closed");
  });
  phase_ = rendezvousPhase::connecting;
  versionSent_ = false;
  serviceChallenge_.clear();
  serviceProven_ = false;
  rejections_ = 0;
  closeReason_.clear();
  return true;
}

// Name and password are copied because answering the challenge, checking the service's proof and
// setting the stream key all happen in later calls. creating_ tells poll() which kind of
// connection this is.
bool rendezvousViewer::login(const char* host, int port, const char* name, const char* password) {
  name_ = name ? name : "";
  password_ = password ? password : "";
  creating_ = false;
  return open(host, port);
}

bool rendezvousViewer::createAccount(const char* host, int port, const char* name, const char* password) {
  name_ = name ? name : "";
  password_ = password ? password : "";
  creating_ = true;
  return open(host, port);
}

// Takes the length a pack function returned, so a result of 0 or less ends here as -1 and callers
// need no check of their own. Callers that need the outcome take 0 as success.
int rendezvousViewer::send(int32_t length) {
  if (!stream_ || length <= 0) return -1;
  return server_->sendMessageG(stream_, rendezvousChannel, length, out_.data());
}

int rendezvousViewer::sendRaw(const uint8_t* data, int32_t length) {
  if (!stream_) return -1;
  return server_->sendMessageG(stream_, rendezvousChannel, length, data);
}

void rendezvousViewer::poll() {
  if (stream_ && !stream_->connected) {
    if (server_->checkConnectionProgress(stream_) != 1) {
      if (stream_ && stream_->peerClosed) close("the service could not be reached");
      return;
    }
  }
  // Runs once per connection. The version goes first, and the account request follows only when
  // creating; a login instead waits for the service's challenge.
  if (stream_ && stream_->connected && !versionSent_) {
    versionSent_ = true;
    phase_ = rendezvousPhase::awaitingChallenge;
    send(packVersionNumber(out_.data(), capacityOf(out_)));
    if (creating_) send(packCreateNewUser(out_.data(), capacityOf(out_), name_.c_str(), password_.c_str()));
  }
  // The service is polled before the sessions, so an offer or relayed data that has just come in
  // is handed over before they get their turn in the same call.
  server_->poll();
  followSessions();
  if (relayed_) relayed_->poll();
}

// ---- a session through the relay

void rendezvousViewer::startRelayed(const std::string& peer) {
  // The relay replaces both direct ways. The old relayed session goes before the peer name
  // changes, because it was given the same carrier and would otherwise address the new peer.
  direct_.reset();
  reverse_.reset();
  relayed_.reset();
  relayCarrier_.peer = peer;
  relayed_ = std::make_unique<viewerSession>(clock_, report_);
  viewerWishes wishes = settings_.wishes;
  wishes.resolution = 8;  // a relayed share sends 8-bit pictures only
  relayed_->viewRelayed(relayCarrier_, settings_.relayUserName.c_str(), settings_.relayUserPassword.c_str(), wishes);
}

// Wraps the relayed session's output in a message to the peer, using a buffer of its own that is
// allocated on first use. Channel 51 leaves as 50 and other numbers unchanged. Without a stream, a
// peer or a packed message the result is -1.
int rendezvousViewer::relayCarrierRoute::sendObjectDataToUser(int channel, int32_t length, const void* data) {
  if (!owner.stream_ || peer.empty()) return -1;
  if (owner.relayOut_.empty()) owner.relayOut_.resize(21000);
  const int32_t size = packObjectDataToUser(owner.relayOut_.data(), capacityOf(owner.relayOut_), peer.c_str(),
                                            channel == 51 ? 50 : channel, static_cast<const uint8_t*>(data), length);
  if (size <= 0) return -1;
  return owner.server_->sendMessageG(owner.stream_, rendezvousChannel, size, owner.relayOut_.data());
}

void rendezvousViewer::relayedArrived(const objectDataFields& fields) {
  // Data from a peer other than the current one is dropped; the names must match exactly, case
  // included.
  if (!relayed_ || relayCarrier_.peer != fields.peer) return;
  // The sharer's channel 1 arrives as 51; the rest by their own numbers.
  relayed_->deliverRelayed(fields.channel == 51 ? 1 : fields.channel, fields.data, fields.length);
}

void rendezvousViewer::relayEnded() {
  // Marks the stream as dropped by the other side instead of destroying the session; poll() goes
  // on polling relayed_.
  if (relayed_ && relayed_->stream()) relayed_->stream()->remoteDisconnected = 1;
}

void rendezvousViewer::leaveRelayed() {
  if (!relayed_) return;
  send(packShareDisconnectFarreach(out_.data(), capacityOf(out_), relayCarrier_.peer.c_str()));
  relayed_->disconnect();
}

// Notes pile up in order of arrival, and what the fields mean depends on the type: a login status
// carries the user's name and the accepted value, a friends list the number of friends.
void rendezvousViewer::note(int32_t type, std::string name, std::string text, int32_t value) {
  notes_.push_back({type, std::move(name), std::move(text), value});
}

bool rendezvousViewer::hasNote(int32_t type) const {
  return std::any_of(notes_.begin(), notes_.end(), [type](const rendezvousNote& at) { return at.type == type; });
}

// Can be called more than once. The first reason stands, so logging out after a dropped connection
// still reports the drop, and the created phase is not overwritten by closed.
void rendezvousViewer::close(const std::string& reason) {
  if (phase_ != rendezvousPhase::created) phase_ = rendezvousPhase::closed;
  if (closeReason_.empty()) closeReason_ = reason;
  if (stream_) {
    streamInfo* closing = stream_;
    stream_ = nullptr;
    server_->disconnectNCloseEndpoint(closing);
  }
}

void rendezvousViewer::logout() { close("logged out"); }

bool rendezvousViewer::streamKeysAreThePassword() const {
  if (!stream_) return false;
  char key[streamKeyLength + 1];
  fillStreamKey(key, password_.c_str());
  return std::memcmp(stream_->passwordS, key, streamKeyLength) == 0 &&
         std::memcmp(stream_->passwordR, key, streamKeyLength) == 0;
}

// ---- the login

void rendezvousViewer::answerChallenge() {
  uint8_t digest[16];
  // The answer is a digest over the challenge, the name and the password, so the password itself
  // is not sent.
  rendezvousDigest(serviceChallenge_.c_str(), name_.c_str(), password_.c_str(), digest);
  phase_ = rendezvousPhase::answered;
  send(packClientPassWordResponse(out_.data(), capacityOf(out_), name_.c_str(), digest));
}

void rendezvousViewer::loginAgain(const char* password) {
  password_ = password ? password : "";
  // The stored challenge is used again, so a retry after a rejection needs no new connection. If
  // no challenge has come yet, only the password changes and the answer waits for it.
  if (!serviceChallenge_.empty() && stream_) answerChallenge();
}

// Accepted: the service must now show that it knows the password too; from here on this
// side protects what it sends with the password.
void rendezvousViewer::challengeTheService() {
  // Set before the challenge goes out, because serviceAnswered() ignores answers in any other
  // phase.
  phase_ = rendezvousPhase::proving;
  makeOwnChallenge(ownChallenge_, sizeof ownChallenge_, name_, password_);
  send(packClientPassWordChallenge(out_.data(), capacityOf(out_), name_.c_str(), ownChallenge_));
  // This message announces the password protection and must go out before setPassWordS() changes
  // the key; sent after it, it would already be protected in a way the service has not been told
  // of.
  send(packPassWordEmploy(out_.data(), capacityOf(out_), rendezvousDirection::toService, true));
  server_->setPassWordS(stream_, password_.c_str());
}

// A service that cannot prove the password is not the service: nothing more is said to it.
void rendezvousViewer::serviceAnswered(const char* digestText) {
  if (phase_ != rendezvousPhase::proving) return;
  if (!checkResponseMD5G(name_.c_str(), password_.c_str(), digestText, ownChallenge_)) {
    note(loginResponseType, name_, "The service could not prove that it knows your password.", 0);
    close("the service failed to prove the password");
    return;
  }
  serviceProven_ = true;
  send(packPassWordStatus(out_.data(), capacityOf(out_), rendezvousDirection::toService, true));
}

void rendezvousViewer::logOffElsewhere() {
  send(packLogOffMultipleLocations(out_.data(), capacityOf(out_), name_.c_str()));
}

// The result comes back later as a message; a correct password there sets mayChangePassword_,
// which changePassword() requires.
void rendezvousViewer::checkPassword(const char* current) {
  send(packCheckCurrentPassword(out_.data(), capacityOf(out_), current));
}

// Works only after the service has confirmed the current password or demanded a new one, and
// refuses a null or empty password.
bool rendezvousViewer::changePassword(const char* newPassword) {
  if (!mayChangePassword_ || !newPassword || !*newPassword) return false;
  // Sent while the old key is still in use. If sending fails, the old password, key and permission
  // all stay, so the call can be repeated; after success the permission is used up.
  if (send(packChangeUserPassword(out_.data(), capacityOf(out_), newPassword)) != 0) return false;
  mayChangePassword_ = false;
  password_ = newPassword;
  send(packPassWordEmploy(out_.data(), capacityOf(out_), rendezvousDirection::toService, true));
  server_->setPassWordS(stream_, password_.c_str());
  return true;
}

// ---- what the service sends

void rendezvousViewer::received(const uint8_t* data, int32_t length) {
  // The type is read first, then the matching read function takes the rest from the same reader.
  // text is valid only during this call, so what must last is copied into members or notes.
  byteReader reader(data, length);
  const int32_t type = readRendezvousType(reader);
  char text[rendezvousStringCapacity];
  switch (type) {
    case serviceTextType:
    case versionRefusedType:
      if ((type == serviceTextType ? readServiceText(reader, text) : readVersionRefused(reader, text)))
        note(type, {}, text);
      if (type == versionRefusedType) close("the service refused this version");
      return;
    case loginChallengeType:
      // While an account is being created the challenge is left unanswered; the login needs its
      // own connection afterwards.
      if (!readServicePassWordChallenge(reader, text) || creating_) return;
      serviceChallenge_ = text;
      return answerChallenge();
    case loginStatusType: {
      int32_t accepted = 0;
      if (!readPassWordStatus(reader, rendezvousDirection::toClient, accepted)) return;
      note(type, name_, {}, accepted);
      if (accepted) return challengeTheService();
      ++rejections_;
      phase_ = rendezvousPhase::awaitingChallenge;
      return;
    }
    case loginResponseType:
      if (readServicePassWordResponse(reader, text)) serviceAnswered(text);
      return;
    case loginEmployType: {
      int32_t on = 0;
      // Each direction has its own key: the service announces a change for what it sends, and the
      // receive key follows here, independent of the send key set in challengeTheService().
      if (readPassWordEmploy(reader, rendezvousDirection::toClient, on))
        server_->setPassWordR(stream_, on ? password_.c_str() : "");
      return;
    }
    case forceNewPasswordType:
      // A demand for a new password opens changePassword() without checkPassword() first.
      mayChangePassword_ = true;
      [[fallthrough]];
    case loggedInElsewhereType:
    case invalidLoginType:
      note(type, name_);
      if (type == loggedInElsewhereType && settings_.logOffElsewhere) logOffElsewhere();
      return;
    case closeConnectionType:
      note(type, name_);
      return close("logged in from another location");
    case currentPasswordResultType: {
      int32_t correct = 0;
      if (!readCurrentPasswordResult(reader, correct)) return;
      // A wrong password also withdraws a permission given earlier.
      mayChangePassword_ = correct != 0;
      note(type, name_, {}, correct);
      return;
    }
    case createNewUserResultType: {
      createUserResultFields fields;
      if (!readCreateNewUserResult(reader, fields)) return;
      note(type, fields.name, {}, fields.result);
      if (fields.result) {
        // Set before close(), which keeps this phase and so lets success be told from failure;
        // open() accepts it for the login that follows.
        phase_ = rendezvousPhase::created;
        close("account created");
      }
      return;
    }
    case friendsListType: return friendsListArrived(reader);
    case buddyPresenceType: {
      nameAndByteFields fields;
      if (readBuddyPresence(reader, fields)) presence(fields);
      return;
    }
    case buddyRemovedType:
      if (!readBuddyRemoved(reader, text)) return;
      friends_.erase(std::remove_if(friends_.begin(), friends_.end(),
                                    [&](const friendEntry& at) { return at.name == text; }),
                     friends_.end());
      return note(type, text);
    case instantMessageDeliveryType: {
      nameAndTextFields fields;
      if (!readInstantMessageDelivery(reader, fields)) return;
      note(type, fields.name, fields.text);
      // Shown: the echo tells the service so.
      send(packInstantMessageEcho(out_.data(), capacityOf(out_), fields.name, fields.text));
      return;
    }
    case instantMessageCopyType: {
      nameAndTextFields fields;
      if (readInstantMessageCopy(reader, fields)) note(type, fields.name, fields.text);
      return;
    }
    case friendIsTypingType:
      if (readFriendIsTyping(reader, text)) note(type, text);
      return;
    case roomListType: {
      roomListFields fields;
      if (readRoomList(reader, fields)) rooms_ = std::move(fields.rooms);
      note(type);
      return;
    }
    case youEnteredRoomType: {
      roomMembersFields fields;
      if (!readYouEnteredRoom(reader, fields)) return;
      // room_ is set on the service's word, not in enterRoom(). The transcript starts afresh, so
      // lines of the previous room do not mix with the new ones.
      room_ = fields.room;
      members_ = std::move(fields.members);
      transcript_.clear();
      return note(type, room_);
    }
    case userEnteredRoomType:
    case userLeftRoomType: {
      nameAndTextFields fields;
      const bool read = type == userEnteredRoomType ? readUserEnteredRoom(reader, fields) : readUserLeftRoom(reader, fields);
      if (!read) return;
      if (type == userEnteredRoomType) {
        members_.insert(members_.begin(), fields.text);
      } else if (sameName(fields.text, name_)) {
        // The user's own departure, matched without regard to case, empties the room state. The
        // transcript stays until another room is entered.
        room_.clear();
        members_.clear();
      } else {
        members_.erase(std::remove(members_.begin(), members_.end(), std::string(fields.text)), members_.end());
      }
      return note(type, fields.name, fields.text);
    }
    case roomTextDeliveryType: {
      roomTextFields fields;
      if (!readRoomTextDelivery(reader, fields)) return;
      transcript_.push_back({fields.user, fields.text});
      return note(type, fields.user, fields.text);
    }
    case varerOrudShapeType: {
      shapeFields fields;
      // The shape is raw bytes, so the string is built with an explicit length; a zero byte inside
      // would otherwise cut it short.
      if (readVarerOrudShape(reader, fields))
        note(type, fields.room, std::string(reinterpret_cast<const char*>(fields.shape), static_cast<size_t>(fields.length)),
             fields.mode);
      return;
    }
    case inviteControlDesktopDeliveryType:
      if (readInviteControlDesktopDelivery(reader, text)) note(type, text);
      return;
    case requestControlDesktopDeliveryType: {
      // Someone asks this program for control: it only views, so it says so at once.
      controlRequestFields fields;
      if (!readRequestControlDesktopDelivery(reader, fields)) return;
      if (settings_.answerControlRequests)
        send(packRequestControlDesktopResponse(out_.data(), capacityOf(out_), fields.requester,
                                             responseIsViewingApplication));
      return note(type, fields.requester);
    }
    case inviteResponseDeliveryType: {
      inviteResponseFields fields;
      if (readInviteResponseDelivery(reader, fields)) note(type, fields.name, {}, fields.response);
      return;
    }
    case requestResponseDeliveryType: {
      nameAndByteFields fields;
      if (readRequestResponseDelivery(reader, fields)) note(type, fields.name, {}, fields.value);
      return;
    }
    case directOfferType: {
      directOfferFields offer;
      if (readDirectOffer(reader, offer)) directOffer(offer);
      return;
    }
    case relayViewPeerType:
      if (!readRelayViewPeer(reader, text)) return;
      note(type, text);
      startRelayed(text);
      return;
    case objectDataFromUserType: {
      objectDataFields fields;
      if (readObjectDataFromUser(reader, fields)) relayedArrived(fields);
      return;
    }
    case relaySharerLeftType:
      note(type);
      relayEnded();
      return;
    case relayPeerOfflineType:
      if (!readRelayPeerOffline(reader, text)) return;
      note(type, text);
      if (relayed_ && relayCarrier_.peer == text) relayEnded();
      return;
    case portTestResultType: {
      portTestResultFields fields;
      if (readPortTestResult(reader, fields)) note(type, {}, fields.text, fields.passed);
      return;
    }
    // A sharer's messages: a viewer only notes them.
    case reverseConnectType: {
      reverseConnectFields fields;
      if (readReverseConnect(reader, fields)) note(type, fields.peer, fields.address, fields.port);
      return;
    }
    case relayShareStartType:
      if (readRelayShareStart(reader, text)) note(type, text);
      return;
    case updateOfferType: {
      // Updates are for the sharing program; a viewer only notes what it was offered.
      updateOfferFields offer;
      if (readUpdateOffer(reader, offer)) note(type, offer.fileName, offer.secondFileName, offer.size);
      return;
    }
    case updatePieceType: {
      updatePieceFields piece;
      if (readUpdatePiece(reader, piece))
        note(type, {}, std::string(reinterpret_cast<const char*>(piece.data), static_cast<size_t>(piece.length)),
             piece.length);
      return;
    }
    default: return note(type);  // nothing a viewer acts on
  }
}

void rendezvousViewer::friendsListArrived(byteReader& reader) {
  friendsListFields fields;
  if (!readFriendsList(reader, fields)) return;
  friends_ = std::move(fields.friends);
  // A longer list keeps its first entries: of 130 friends 100 stay, and the note below reports
  // 100.
  if (friends_.size() > static_cast<size_t>(friendsStoreSize)) friends_.resize(friendsStoreSize);
  clientId_ = fields.clientId;
  publicAddress_ = fields.publicAddress;
  phase_ = rendezvousPhase::loggedIn;
  note(friendsListType, name_, {}, static_cast<int32_t>(friends_.size()));
  send(packMachineTypeMessage(out_.data(), capacityOf(out_)));
}

// A friend seen for the first time goes to the top of the list.
void rendezvousViewer::presence(const nameAndByteFields& fields) {
  // An unknown friend is added only while fewer than 100 are stored. The note is written in either
  // case, with the value as it came, not reduced to 0 or 1.
  auto known = std::find_if(friends_.begin(), friends_.end(), [&](const friendEntry& at) { return at.name == fields.name; });
  if (known != friends_.end())
    known->online = fields.value ? 1 : 0;
  else if (friends_.size() < static_cast<size_t>(friendsStoreSize))
    friends_.insert(friends_.begin(), {fields.name, fields.value ? 1 : 0});
  note(buddyPresenceType, fields.name, {}, fields.value);
}

// ---- friends, messages, rooms

void rendezvousViewer::addFriend(const char* name) { send(packAddRemoveBuddy(out_.data(), capacityOf(out_), name, true)); }
// friends_ is not touched here; the entry goes when the service's removal message arrives.
void rendezvousViewer::removeFriend(const char* name) {
  send(packAddRemoveBuddy(out_.data(), capacityOf(out_), name, false));
}
void rendezvousViewer::sendInstantMessage(const char* to, const char* text) {
  send(packInstantMessage(out_.data(), capacityOf(out_), to, text));
}
void rendezvousViewer::sendTyping(const char* to) { send(packUserIsTyping(out_.data(), capacityOf(out_), to)); }
void rendezvousViewer::requestRooms() { send(packRequestForRoomList(out_.data(), capacityOf(out_))); }
void rendezvousViewer::createRoom(const char* name) { send(packCreateRoom(out_.data(), capacityOf(out_), name)); }
void rendezvousViewer::enterRoom(const char* name) {
  // The current room is left first. room_ keeps the old name until the service replies, so text
  // sent in between is still addressed to the old room.
  if (!room_.empty()) leaveRoom();
  send(packEnterRoom(out_.data(), capacityOf(out_), name));
}
// Sends the request only; room_ and members_ are emptied when the service reports the departure.
void rendezvousViewer::leaveRoom() { send(packLeaveRoom(out_.data(), capacityOf(out_), room_.c_str())); }
void rendezvousViewer::sendRoomText(const char* text) {
  send(packRoomText(out_.data(), capacityOf(out_), room_.c_str(), text));
}
void rendezvousViewer::sendRoomShape(int32_t shapeId, int32_t mode, const uint8_t* shape, int32_t length) {
  send(packVarerOrudAddShape(out_.data(), capacityOf(out_), room_.c_str(), clientId_, shapeId, mode, shape, length));
}
void rendezvousViewer::testPort(int32_t port) { send(packPortTestTestPort(out_.data(), capacityOf(out_), port)); }

// ---- a session with a friend's desktop

// The reverse listener is opened first, so its port can go with the request or the answer.
bool rendezvousViewer::openReverseListener() {
  // A fresh listener replaces any earlier one. It starts without the offer's user and password,
  // which directOffer() supplies later. On failure reverse_ is empty and reversePort() gives 0.
  reverse_ = std::make_unique<viewerSession>(clock_, report_);
  if (!reverse_->waitForHost(0, "", "", settings_.wishes, settings_.reverseAddress)) {
    reverse_.reset();
    return false;
  }
  return true;
}

int rendezvousViewer::reversePort() const { return reverse_ ? reverse_->listeningPort() : 0; }

// Remembers the friend before asking, so directOffer() can recognise the reply, and drops an
// unclaimed session and a running attempt. Without a listener the request still goes out, with
// port 0. True means only that it was sent; the session comes later through followSessions().
bool rendezvousViewer::requestControl(const char* friendName) {
  if (phase_ != rendezvousPhase::loggedIn) return false;
  offerPeer_ = friendName ? friendName : "";
  connectedSession_.reset();
  direct_.reset();
  openReverseListener();
  return send(packRequestControlDesktop(out_.data(), capacityOf(out_), friendName, reversePort())) == 0;
}

bool rendezvousViewer::answerInvitation(const char* inviter, bool accept) {
  if (phase_ != rendezvousPhase::loggedIn) return false;
  if (!accept) return send(packInviteControlDesktopResponse(out_.data(), capacityOf(out_), inviter, responseDeclined)) == 0;
  offerPeer_ = inviter ? inviter : "";
  connectedSession_.reset();
  direct_.reset();
  openReverseListener();
  return send(packInviteControlDesktopResponse(out_.data(), capacityOf(out_), inviter, responseAccepted,
                                               reversePort())) == 0;
}

// Only the friend this viewer asked or accepted may offer it a session.
void rendezvousViewer::directOffer(const directOfferFields& offer) {
  note(directOfferType, offer.peer, offer.address, offer.port);
  // A session waiting to be taken also blocks a new offer. The name check ignores case.
  if (offerPeer_.empty() || !sameName(offerPeer_, offer.peer) || connectedSession_) return;
  // The listener gets the same credentials as the outgoing attempt, so the session may come about
  // either way; whichever opens first is used.
  if (reverse_) reverse_->setCredentials(offer.user, offer.password);
  direct_ = std::make_unique<viewerSession>(clock_, report_);
  directStarted_ = clock_.tickCount();
  directReported_ = false;
  if (!direct_->connect(offer.address, offer.port, offer.user, offer.password, settings_.wishes)) {
    // An attempt that fails at once is reported here. The listener stays open, so the session can
    // still come in the other way.
    direct_.reset();
    directReported_ = true;
    send(packDirectConnectReport(out_.data(), capacityOf(out_), offerPeer_.c_str(), directConnectFailed));
  }
}

// A way has connected once the stream is open and the proofs are under way.
void rendezvousViewer::followSessions() {
  const auto opened = [](const viewerSession& session) {
    return session.phase() == viewerPhase::proving || session.phase() == viewerPhase::negotiating ||
           session.phase() == viewerPhase::ready;
  };
  // The direct way is looked at first: if both open in the same call, it wins and the listener is
  // closed before being polled.
  if (direct_) {
    direct_->poll();
    if (opened(*direct_)) {
      send(packDirectConnectReport(out_.data(), capacityOf(out_), offerPeer_.c_str(), directConnectSucceeded));
      connectedSession_ = std::move(direct_);
      sessionCameReverse_ = false;
      reverse_.reset();
      return;
    }
    const bool late = clock_.tickCount() - directStarted_ > settings_.directConnectBound;
    if (direct_->phase() == viewerPhase::ended || late) {
      // Only this way is given up; reverse_ goes on waiting with no time limit here.
      direct_.reset();
      if (!directReported_)
        send(packDirectConnectReport(out_.data(), capacityOf(out_), offerPeer_.c_str(), directConnectFailed));
      directReported_ = true;
    }
  }
  if (reverse_) {
    reverse_->poll();
    // May follow a failure report for the direct way; the success report is then sent after it.
    if (opened(*reverse_)) {
      send(packDirectConnectReport(out_.data(), capacityOf(out_), offerPeer_.c_str(), directConnectSucceeded));
      connectedSession_ = std::move(reverse_);
      sessionCameReverse_ = true;
      direct_.reset();
    }
  }
}

// Hands the session over to the caller, or null if there is none. connectedSession_ is empty
// afterwards, so directOffer() can accept offers again.
std::unique_ptr<viewerSession> rendezvousViewer::takeSession() { return std::move(connectedSession_); }

}  // namespace pendrel
