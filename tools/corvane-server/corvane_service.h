#pragma once
// The Corvane rendezvous service: accounts and the mutual login proof, friends and
// presence, instant messages, rooms, invitations and requests for control, the choice of
// connection method for an offered session, and the port test. It is a loop over the
// connections of one streamServer: every client is one serviceClient; handlers only read
// a message and act on the service's own state; nothing blocks.
//
// What a client cannot harm: a message that does not parse is dropped (the connection
// stays); what is queued for a client that does not read is bounded, and a client over
// the bound is closed; wrong passwords slow further verdicts for that account and that
// address.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <poll.h>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "rendezvous/rendezvous_messages.h"
#include "stream/stream_server.h"
#include "tools/corvane-server/account_store.h"
#include "tools/corvane-server/guess_limiter.h"
#include "tools/corvane-server/update_offer.h"

namespace pendrel {

struct serviceSettings {
  uint32_t listenAddress = 0;  // host order; 0 = every address
  int port = 13013;            // 0: any free port (see listeningPort)
  int port2 = 0;               // a second port; 0 = none
  uint32_t directOfferTimeout = 600;   // ticks a viewer has to connect directly (10 s)
  uint32_t reverseTimeout = 600;       // ticks the sharer has to connect out (10 s)
  uint32_t portTestTimeout = 300;      // ticks for the connect-back of a port test
  uint32_t loginTimeout = 7200;        // ticks a connection may stay without a login (2 min)
  size_t queueLimit = 256 * 1024;      // bytes waiting for a client before it is closed
  int socketSendBuffer = 64 * 1024;    // kernel buffer per client
  int32_t friendLimit = 100;           // what a client's friends store holds
  int32_t roomLimit = 1000;
  int32_t roomMemberLimit = 999;
  int32_t loginTries = 3;              // rejected answers before the connection is closed
  int32_t freshChallenges = 20;        // answers too short to judge before it is closed
  // Failures per account name, and per client address: one address may carry many users
  // (a shared router), so it gets more free failures before its waits start.
  guessLimits accountGuesses{};
  guessLimits addressGuesses{20, 60, 1800, 54000, 100000};
};

enum class loginPhase {
  awaitingVersion,  // nothing yet
  awaitingAnswer,   // challenge sent; the answer (19) or an account creation (148) comes
  proving,          // accepted; the client challenges the service and confirms (20)
  elsewhere,        // the account is online elsewhere: waiting for 27
  loggedIn,
  closing,          // a final message is going out; nothing more is read
};

// One connection to the service.
struct serviceClient {
  streamInfo* stream = nullptr;
  std::string address;  // the peer's IPv4 address as text
  uint32_t connectedAt = 0;
  loginPhase phase = loginPhase::awaitingVersion;
  char challenge[64] = {};
  int32_t rejections = 0;
  int32_t freshChallenges = 0;
  // An answer held back by the slow-down until verdictAt.
  bool answerHeld = false;
  std::string heldName;
  std::string heldAnswer;
  uint32_t verdictAt = 0;

  std::string account;   // stored spelling, once accepted
  std::string password;  // the account's, for the proof and the stream keys
  bool mustChangePassword = false;
  bool passwordChecked = false;  // 28 answered yes: one change may follow
  int32_t clientId = 0;
  std::string room;      // stored spelling of the room this client is in, or empty

  // Outgoing messages waiting behind the frame in flight; bounded by queueLimit.
  std::deque<std::vector<uint8_t>> queue;
  size_t queuedBytes = 0;

  // Port test: the connect-back stream and its deadline.
  streamInfo* portTest = nullptr;
  uint32_t portTestDeadline = 0;
  std::string portTestText;
  bool portTestAnswered = false;

  // The update offered at login, and how far it has been sent.
  enum class updateStage { none, offered, archive, signature, done };
  updateStage update = updateStage::none;
  size_t updateOffset = 0;

  // Relayed display messages queued for the relayed peer and not yet confirmed (163) to
  // this client: confirmed once the peer's queue is short, so a sharer never outruns its viewer.
  std::string relayPeer;
  int32_t displayConfirmsOwed = 0;
};

// A session between a sharer (Pendrel) and a viewer, from the request or invitation to
// the connection.
struct sessionOffer {
  enum class stage { intended, direct, reverse };
  std::string sharer;  // stored spellings
  std::string viewer;
  int32_t viewerReversePort = 0;
  stage at = stage::intended;
  bool invited = false;   // the sharer invited (151) and the viewer has not answered yet
  bool requested = false; // the viewer asked for control (155) and the sharer has not answered
  uint32_t deadline = 0;
};

struct serviceCounters {
  uint64_t messagesRead = 0;
  uint64_t messagesRefused = 0;  // did not parse, or not allowed in the client's phase
  uint64_t instantMessages = 0;
  uint64_t echoes = 0;
  uint64_t clientsOverQueue = 0;
  uint64_t logins = 0;
  uint64_t rejectedAnswers = 0;
  uint64_t relayedMessages = 0;
};

class corvaneService {
 public:
  corvaneService(tickClock& clock, reporter& report, accountStore& store, serviceSettings settings = {});
  ~corvaneService();
  corvaneService(const corvaneService&) = delete;
  corvaneService& operator=(const corvaneService&) = delete;

  // The update to offer every client that logs in (none: no update offered).
  void setUpdateOffer(std::unique_ptr<updateOffer> offer) { update_ = std::move(offer); }
  // Opens the listeners; false when the first port could not be opened.
  bool start();
  int listeningPort() const { return server_->listeningPort(); }
  // One round: accept, read and act, flush the queues, time-outs, port tests.
  void poll();
  // Waits up to milliseconds for socket activity (the program's loop); the next poll()
  // then reads only the streams found readable.
  void waitForActivity(int milliseconds);

  // The handler of channel 1 for one client (also what the fuzz target drives).
  void handleMessage(serviceClient& client, const uint8_t* data, int32_t length);
  // A client without a socket, for the fuzz target: its messages are handled, what it
  // would be sent is dropped.
  serviceClient& detachedClient(const char* address);

  // ---- inspection
  const serviceCounters& counters() const { return counters_; }
  size_t clientCount() const { return clients_.size(); }
  size_t onlineCount() const { return online_.size(); }
  size_t relayCount() const { return relays_.size(); }
  bool isOnline(const std::string& account) const;
  const serviceSettings& settings() const { return settings_; }
  streamServer& server() { return *server_; }

 private:
  // ---- connections (corvane_service.cpp)
  void established(streamInfo* stream);
  void streamGone(streamInfo* stream);
  void send(serviceClient& client, const uint8_t* data, int32_t length);
  void flush(serviceClient& client);
  void closeAfterSending(serviceClient& client);
  void sendText(serviceClient& client, const std::string& text);
  serviceClient* onlineClient(const std::string& account);
  void timeOuts();
  void loginTimeOuts();
  uint32_t now() const { return clock_.tickCount(); }

  // ---- login and accounts (service_login.cpp)
  void versionArrived(serviceClient& client, const versionFields& version, bool alternative);
  void sendChallenge(serviceClient& client);
  void answerArrived(serviceClient& client, const nameAndTextFields& answer);
  void judgeHeldAnswer(serviceClient& client);
  void clientChallengeArrived(serviceClient& client, const nameAndTextFields& challenge);
  void clientConfirmed(serviceClient& client);
  void logOffOthers(serviceClient& client, const char* name);
  void completeLogin(serviceClient& client);
  void employArrived(serviceClient& client, int32_t on);
  void createAccount(serviceClient& client, const createUserFields& fields);
  void checkCurrentPassword(serviceClient& client, const char* password);
  void changePassword(serviceClient& client, const char* password);
  void loggedOut(serviceClient& client);

  // ---- friends, presence, messages (service_friends.cpp)
  void sendFriendsList(serviceClient& client);
  void announcePresence(const std::string& account, bool online);
  void addOrRemoveFriend(serviceClient& client, const nameAndByteFields& fields);
  void instantMessage(serviceClient& client, const nameAndTextFields& fields);
  void userIsTyping(serviceClient& client, const char* name);

  // ---- rooms (service_rooms.cpp)
  struct room {
    std::string name;
    std::vector<serviceClient*> members;  // newest first
  };
  void loadRooms();
  room* findRoom(const std::string& name);
  void sendRoomList(serviceClient& client);
  void createRoom(serviceClient& client, const char* name);
  void enterRoom(serviceClient& client, const char* name);
  void leaveRoom(serviceClient& client);
  void roomText(serviceClient& client, const nameAndTextFields& fields);
  void roomShape(serviceClient& client, const addShapeFields& fields);
  room* currentRoom(serviceClient& client, const char* named);

  // ---- sessions between friends (service_sessions.cpp)
  sessionOffer* findOffer(const std::string& sharer, const std::string& viewer);
  sessionOffer& offerFor(const std::string& sharer, const std::string& viewer);
  void dropOffer(const sessionOffer* offer);
  void dropOffersOf(const std::string& account);
  void invite(serviceClient& client, const char* name);
  void invitationAnswered(serviceClient& client, const answerWithPortFields& fields);
  void requestControl(serviceClient& client, const answerWithPortFields& fields);
  void requestAnswered(serviceClient& client, const nameAndByteFields& fields);
  void directOfferMade(serviceClient& client, const shareOfferFields& fields);
  void directConnectReported(serviceClient& client, const nameAndByteFields& fields);
  void twoWayFailed(serviceClient& client, const char* viewer);
  void tryReverse(sessionOffer& offer);
  void tryRelay(sessionOffer& offer);
  void offerTimeOuts();

  // ---- the relay (service_relay.cpp)
  struct relayPair {
    std::string sharer;
    std::string viewer;
  };
  void startRelay(const std::string& sharer, const std::string& viewer);
  relayPair* relayBetween(const std::string& one, const std::string& other);
  void relayObjectData(serviceClient& client, const objectDataFields& fields);
  void relayDisconnect(serviceClient& client, const char* peerName);
  void endRelaysOf(const std::string& account, bool tell);
  void confirmRelayedDisplay(serviceClient& client);

  // ---- the update (service_updates.cpp)
  void offerUpdate(serviceClient& client);
  void updateAccepted(serviceClient& client);
  void sendUpdatePieces(serviceClient& client);

  // ---- port test (service_port_test.cpp)
  void startPortTest(serviceClient& client, int32_t port);
  void portTestReplied(serviceClient& client, const uint8_t* data, int32_t length);
  void finishPortTest(serviceClient& client, bool passed);
  void portTestTimeOuts();

  tickClock& clock_;
  reporter& report_;
  accountStore& store_;
  serviceSettings settings_;
  std::unique_ptr<streamServer> server_;
  std::unordered_map<streamInfo*, std::unique_ptr<serviceClient>> clients_;
  std::vector<std::unique_ptr<serviceClient>> detached_;
  std::unordered_map<std::string, serviceClient*> online_;  // by lower-case account name
  std::map<std::string, room> rooms_;                       // by lower-case room name
  std::vector<std::unique_ptr<sessionOffer>> offers_;
  std::unordered_map<streamInfo*, serviceClient*> portTests_;
  guessLimiter accountGuesses_;
  guessLimiter addressGuesses_;
  serviceCounters counters_;
  int32_t nextClientId_ = 1;
  void pollSockets(int milliseconds);
  void streamPass();
  std::vector<pollfd> pollSet_;
  std::vector<streamInfo*> pollStreams_;  // the stream of each pollSet_ entry (null: a listener)
  bool readinessFresh_ = false;
  std::vector<uint8_t> outBuffer_;  // every message is built here, then copied by send
  std::unique_ptr<updateOffer> update_;
  std::vector<relayPair> relays_;
};

// The lower-case form names are looked up by.
std::string nameKey(const std::string& name);

}  // namespace pendrel
