#pragma once
// A viewing application's part on the Corvane rendezvous service, as a library: it logs
// in with the mutual proof (or creates an account), keeps the friends list with presence,
// exchanges instant messages (echoing each one it shows), takes part in rooms, asks a
// friend for control of the friend's desktop or accepts a friend's invitation, and then
// sets up the desktop session the sharer offers: it connects directly when the offer (246)
// arrives, reports the outcome (247), and meanwhile waits on its reverse port for the
// sharer to connect out to it.
//
// Poll-driven like viewerSession: every poll() does a bounded amount of socket work. The
// channel handler only records; what arrived is read from the state below, and the notes
// list keeps every event in order for a window or a test to drain.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "rendezvous/rendezvous_messages.h"
#include "stream/stream_server.h"
#include "relay/relay_settings.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {

enum class rendezvousPhase {
  idle,
  connecting,   // TCP and the opening request under way
  awaitingChallenge,
  answered,     // 19 sent, waiting for the verdict
  proving,      // accepted; the service is proving itself
  loggedIn,     // the friends list arrived
  created,      // the account was made (149); log in next, on a new connection
  closed,       // see closeReason
};

// One event from the service, in arrival order.
struct rendezvousNote {
  int32_t type = 0;       // the message type it came with
  std::string name;       // the user or room it is about
  std::string text;
  int32_t value = 0;
};

struct roomLine {
  std::string user;
  std::string text;
};

struct rendezvousViewerSettings {
  viewerWishes wishes;                    // for the desktop session that follows
  uint32_t reverseAddress = 0x7F000001;   // where to wait for a reverse connection
  uint32_t directConnectBound = 300;      // ticks a direct connection may take
  bool logOffElsewhere = false;           // answer "logged in elsewhere" by logging the other off
  bool answerControlRequests = true;      // tell a friend who asks for control that this only views
  // The relay's credentials (the sharing application's relay user).
  std::string relayUserName = relayUserNameDefault;
  std::string relayUserPassword = relayUserPasswordDefault;
};

class rendezvousViewer {
 public:
  rendezvousViewer(tickClock& clock, reporter& report, rendezvousViewerSettings settings = {});
  ~rendezvousViewer();
  rendezvousViewer(const rendezvousViewer&) = delete;
  rendezvousViewer& operator=(const rendezvousViewer&) = delete;

  // ---- account
  bool login(const char* host, int port, const char* name, const char* password);
  bool createAccount(const char* host, int port, const char* name, const char* password);
  // After a rejection: answers the kept challenge with another password.
  void loginAgain(const char* password);
  void logOffElsewhere();         // after a loggedInElsewhere note
  void checkPassword(const char* current);  // 28; the answer comes as a 29 note
  // 25, only after a yes to 28 or a 24 note (false otherwise): the keys switch to the new
  // password with it, so a change the service refuses would cut the connection.
  bool changePassword(const char* newPassword);
  void logout();
  void poll();

  // ---- friends, messages, rooms
  void addFriend(const char* name);
  void removeFriend(const char* name);
  void sendInstantMessage(const char* to, const char* text);
  void sendTyping(const char* to);
  void requestRooms();
  void createRoom(const char* name);
  void enterRoom(const char* name);
  void leaveRoom();
  void sendRoomText(const char* text);
  void sendRoomShape(int32_t shapeId, int32_t mode, const uint8_t* shape, int32_t length);
  void testPort(int32_t port);
  int sendRaw(const uint8_t* data, int32_t length);  // any message, for tests of the service

  // ---- a session with a friend's desktop
  bool requestControl(const char* friendName);
  bool answerInvitation(const char* inviter, bool accept);
  // The desktop session once one way connected (the other is dropped); the caller owns
  // it from then on and polls it itself.
  bool hasSession() const { return connectedSession_ != nullptr; }
  std::unique_ptr<viewerSession> takeSession();
  const std::string& sessionPeer() const { return offerPeer_; }
  // A session carried by the service's relay, once the service said so (165). It stays with
  // this object, which hands it what the relay delivers; poll() polls it.
  viewerSession* relayedSession() const { return relayed_.get(); }
  const std::string& relayPeer() const { return relayCarrier_.peer; }
  // Ends the relayed session and tells the sharer (241).
  void leaveRelayed();
  bool sessionCameReverse() const { return sessionCameReverse_; }
  int reversePort() const;

  // ---- state
  rendezvousPhase phase() const { return phase_; }
  const std::string& closeReason() const { return closeReason_; }
  const std::string& loginName() const { return name_; }
  bool serviceProven() const { return serviceProven_; }
  int32_t rejections() const { return rejections_; }
  const std::vector<friendEntry>& friends() const { return friends_; }
  int32_t clientId() const { return clientId_; }
  const std::string& publicAddress() const { return publicAddress_; }
  const std::vector<roomEntry>& rooms() const { return rooms_; }
  const std::string& currentRoom() const { return room_; }
  const std::vector<std::string>& roomMembers() const { return members_; }
  const std::vector<roomLine>& roomTranscript() const { return transcript_; }
  std::deque<rendezvousNote>& notes() { return notes_; }
  bool hasNote(int32_t type) const;
  streamServer& server() { return *server_; }
  streamInfo* stream() const { return stream_; }
  bool streamKeysAreThePassword() const;

 private:
  bool open(const char* host, int port);
  void received(const uint8_t* data, int32_t length);
  void note(int32_t type, std::string name = {}, std::string text = {}, int32_t value = 0);
  void answerChallenge();
  void challengeTheService();
  void serviceAnswered(const char* digestText);
  void friendsListArrived(byteReader& reader);
  void presence(const nameAndByteFields& fields);
  void directOffer(const directOfferFields& offer);
  bool openReverseListener();
  void followSessions();
  void startRelayed(const std::string& peer);
  void relayedArrived(const objectDataFields& fields);
  void relayEnded();

  // What the relayed session sends goes to the sharer as object data; this program views,
  // so its channel 1 travels as 50.
  struct relayCarrierRoute final : relayRoute {
    explicit relayCarrierRoute(rendezvousViewer& owner) : owner(owner) {}
    int sendObjectDataToUser(int channel, int32_t length, const void* data) override;
    rendezvousViewer& owner;
    std::string peer;
  };
  void close(const std::string& reason);
  int send(int32_t length);

  tickClock& clock_;
  reporter& report_;
  rendezvousViewerSettings settings_;
  std::unique_ptr<streamServer> server_;
  streamInfo* stream_ = nullptr;
  rendezvousPhase phase_ = rendezvousPhase::idle;
  std::string closeReason_;
  bool creating_ = false;
  bool versionSent_ = false;
  std::string name_;
  std::string password_;
  std::string serviceChallenge_;
  char ownChallenge_[64] = {};
  bool serviceProven_ = false;
  bool mayChangePassword_ = false;
  int32_t rejections_ = 0;
  std::vector<friendEntry> friends_;
  int32_t clientId_ = 0;
  std::string publicAddress_;
  std::vector<roomEntry> rooms_;
  std::string room_;
  std::vector<std::string> members_;
  std::vector<roomLine> transcript_;
  std::deque<rendezvousNote> notes_;
  std::vector<uint8_t> out_;

  // The session on offer: the peer, the reverse listener and the direct attempt.
  std::string offerPeer_;
  std::unique_ptr<viewerSession> reverse_;
  std::unique_ptr<viewerSession> direct_;
  uint32_t directStarted_ = 0;
  bool directReported_ = false;
  std::unique_ptr<viewerSession> connectedSession_;
  bool sessionCameReverse_ = false;
  relayCarrierRoute relayCarrier_{*this};
  std::unique_ptr<viewerSession> relayed_;
  std::vector<uint8_t> relayOut_;  // one wrapped message, sized once
};

}  // namespace pendrel
