#pragma once
// Pendrel's client of the Corvane rendezvous service, as one state object: its own stream
// server with the one stream to the service, the login state, the friends store, the
// conversations, the rooms, the port tester and the session offered to a friend.
//
// The stream's channel function (the dispatcher) only records what arrived and answers
// what needs no user; maintainClient, run by the session driver on every tick, does the
// rest: the service's texts, the questions, the reconnect, the port tester's result, the
// offered session's upkeep. Windows are the view's business: the client tells the view what
// changed and the view calls the client's actions. Questions go through the dialog
// responder, alert lines through the reporter, so a test runs the whole client on loopback.

#include <netinet/in.h>

#include <array>
#include <tuple>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "rendezvous/friends_store.h"
#include "rendezvous/room_list.h"
#include "rendezvous/share_offer.h"
#include "shell/toolkit/responder.h"
#include "stream/stream_server.h"

namespace pendrel {

// Texts of the client.
inline constexpr const char* couldNotConnectText =
    "Could not connect to Corvane.  Make sure you have an interenet connection and check the status of Corvane on "
    "our webpage.";
inline constexpr const char* interceptedText =
    "It appears your connection attempt to Corvane has been intercepted by a hacker.\n \t\t\t\tPlease quit Varrow "
    "and try connecting again.";
inline constexpr const char* typingText = "Your friend is typing...";
// The file name that announces an update's second part.
inline constexpr const char* updateSecondPartName = "RSRC!!!";

// Settings of the client, with their defaults.
inline constexpr const char* serviceHostKey = "corvanehost";
inline constexpr const char* serviceHostDefault = "localhost";
inline constexpr const char* servicePortKey = "corvaneport";
inline constexpr int32_t servicePortFirst = 80;
inline constexpr int32_t servicePortSecond = 13013;
inline constexpr const char* reversePortKey = "reverseport";
inline constexpr int32_t reversePortDefault = 8881;
inline constexpr const char* autoAllowKey = "autoallowfriend";

inline constexpr const char* corvaneStreamName = "CorvaneClient";
inline constexpr int corvaneChannel = 1;
inline constexpr int32_t serviceStreamSize = 200000;
inline constexpr uint32_t serviceConnectWait = 180;   // ticks a connect may take per port
inline constexpr uint32_t reconnectInterval = 900;    // ticks between automatic attempts
inline constexpr uint32_t reverseConnectWait = 300;   // ticks a reverse connection may take
inline constexpr int32_t conversationCount = 50;
inline constexpr int32_t imTextLimit = 200;
inline constexpr int32_t roomTextLimit = 400;
inline constexpr int32_t receivedStringLimit = 999;   // characters of any string received

enum class lineKind { mine, theirs, presence };

struct conversation {
  bool inUse = false;
  std::string peer;
  uint32_t lastTypingSent = 0;
  uint32_t lastTypingShown = 0;
  bool typingShown = false;
};

// What the windows show; every call has an empty default so a test view overrides only what
// it looks at.
class byteReader;

class rendezvousView {
 public:
  virtual ~rendezvousView() = default;
  virtual void showLoginWindow() {}
  // The login window's Login again, with what its fields hold.
  virtual void loginAgain() {}
  virtual void hideLoginWindow() {}
  // The login window with the name filled in and the password field emptied.
  virtual void emptyCorvaneFields(const std::string& name) {}
  virtual void showCreateUserWindow() {}
  virtual void showFriendsWindow(const std::string& title) {}
  virtual void hideFriendsWindow() {}
  virtual void friendsChanged() {}
  virtual void bannerTargetsChanged() {}
  virtual void conversationOpened(int32_t index) {}
  virtual void conversationLine(int32_t index, const std::string& prefix, const std::string& text, lineKind kind) {}
  virtual void conversationTyping(int32_t index, bool shown) {}
  virtual void roomListChanged() {}
  virtual void roomEntered() {}
  virtual void roomMembersChanged() {}
  // One transcript line: "<user> text" (bold for the user's own), or a coloured notice.
  virtual void roomText(const std::string& user, const std::string& text, bool own) {}
  virtual void roomNotice(const std::string& text, uint32_t colour) {}
  virtual void roomShape(int32_t mode, const uint8_t* record, int32_t length) {}
  // The room board's upkeep, on every tick.
  virtual void roomBoardTick() {}
  virtual void hideRoomWindow() {}
  // The room list and the room window.
  virtual void hideRoomWindows() {}
  virtual void hidePortTesterWindow() {}
  virtual void portTesterAddresses(const std::string& publicAddress) {}
};

struct rendezvousServices {
  tickClock& clock;
  reporter& report;  // alert lines; modal messages go to the dialogs
  dialogResponder& dialogs;
  appPreferences& prefs;
  shareControl* share = nullptr;
  // The local address the port tester listens on; every address unless set.
  uint32_t listenAddress = INADDR_ANY;
  // Opens the download page in the browser (the version-refused text's button).
  std::function<void()> openDownloadPage = [] {};
  // The updater: an update the service offers, or the second part of one (true: the
  // service may send it), and each piece of the download.
  std::function<bool(const std::string& question, const std::string& fileName, const std::string& secondFileName,
                     uint64_t size)>
      updateOffered = nullptr;
  std::function<void(const uint8_t* bytes, uint32_t count)> updatePieceArrived = nullptr;
  // The relayed shares: a start the service asked for (with the peer of the current offer),
  // each relayed message (146), a display message delivered (163), a relay peer gone (168:
  // the text to show, or ""), and the notices that a relayed viewer (240) or sharer (242)
  // left.
  std::function<void(const std::string& peer)> relayShareStart = nullptr;
  std::function<void(const std::string& peer, int channel, const uint8_t* data, int32_t length)> relayedMessage = nullptr;
  std::function<void()> relayDisplayDelivered = nullptr;
  std::function<std::string(const std::string& user)> relayPeerOffline = nullptr;
  std::function<void(bool viewerLeft)> relayEnded = nullptr;
};

class rendezvousClient {
 public:
  explicit rendezvousClient(rendezvousServices services);
  ~rendezvousClient();
  rendezvousClient(const rendezvousClient&) = delete;
  rendezvousClient& operator=(const rendezvousClient&) = delete;

  void setView(rendezvousView* view) { view_ = view ? view : &noView_; }

  // One tick: the deferred actions, the stream server's pass, the friends' upkeep, the login
  // check, the connection attempt in progress and the reconnect.
  void maintainClient();
  // Reads and answers the service while a question of the tick is up (the shell's timer
  // calls it when the tick is still running).
  void keepServiceAlive();
  // The service stream's channel-1 function.
  void corvaneMessageCallBack(streamInfo* stream, const uint8_t* data, int32_t length);

  // ---- account actions (the login, create-user and change-password windows)
  // Checks the fields as the window's Login does; true when a login started.
  bool loginClicked(const std::string& name, const std::string& password, bool remember);
  void loginCancelClicked();
  void logoutChosen();
  bool createUserClicked(const std::string& name, const std::string& password, const std::string& confirmation);
  // False when the window should stay open (a check failed).
  bool changePasswordClicked(const std::string& current, const std::string& fresh, const std::string& confirmation);

  // ---- friends window
  void addFriendClicked();
  void removeFriendClicked();
  void controlDesktopClicked();
  void sendIMClicked();
  void bannerClicked(int32_t entry);  // 1 to 4
  friendsStore& friends() { return friends_; }
  const std::array<std::string, 4>& bannerTargets() const { return bannerTargets_; }
  // The settings window: false (with the range text shown) when the port is not 0-65535.
  bool saveSettings(const std::string& port, const std::string& autoAllow);

  // ---- conversations
  // The window for peer, opening a free one; -1 when all are in use.
  int32_t conversationFor(const std::string& peer, bool open);
  const conversation& conversationAt(int32_t index) const { return conversations_[size_t(index)]; }
  void sendInstantMessage(int32_t index, const std::string& text);
  void typedInConversation(int32_t index);
  void conversationClosed(int32_t index);

  // ---- rooms
  void showChatRooms();
  void refreshRoomList();
  void createRoomClicked();
  void enterRoomClicked(int32_t row);
  void leaveRoom();
  // False when the text was too long (the caller cuts it to the limit).
  bool sendRoomText(const std::string& text);
  void sendRoomShape(int32_t clientId, int32_t shapeId, int32_t mode, const uint8_t* record, int32_t length);
  void roomSendIM(const std::string& member);
  const roomList& rooms() const { return rooms_; }
  const roomMembers& members() const { return members_; }
  const std::string& currentRoomName() const { return currentRoomName_; }

  // ---- port tester
  void openPortTester();
  // False (with its text shown) when refused.
  bool portTestTestClicked(const std::string& port);
  bool portTestSaveClicked(const std::string& port);
  void portTestCancelClicked();
  void closePortTester();
  int32_t lastPortTestPortNumber() const { return lastPortTestPort_; }
  // The string the tester's listener sends; the share's own listener sends the same.
  const std::string& randomTestString() const { return randomTestString_; }
  bool portTestOutstanding() const { return testPortTestOutstanding_; }

  // ---- state
  bool connectedToService() const { return ourMainStream_ != nullptr; }
  bool loggedIn() const { return loggedIn_; }
  bool connecting() const { return attempt_.active; }
  bool shouldWeBeConnectedToCorvane() const { return shouldWeBeConnected_; }
  const std::string& loginName() const { return loginName_; }
  int32_t loginClientID() const { return loginClientID_; }
  const std::string& publicIPAddress() const { return publicIPAddress_; }
  streamServer& server() { return *clientServer_; }
  streamInfo* serviceStream() const { return ourMainStream_; }
  const std::string& currentOfferPeer() const { return lastOfferPeer_; }
  bool offerRunning() const { return offer_.state != offerState::none; }
  const std::string& lastRelayPeer() const { return relayPeer_; }
  bool connectedByAllowedFriend() const { return connectedByAllowedFriend_; }
  int32_t reversePort();
  std::string serviceHost() const;

  // Takes a stream open to the service as the service stream: channel 1, the delete
  // function and the version message. The connect path ends here; so can a test's stream.
  void attachServiceStream(streamInfo* stream);
  // Sends one message on the service stream (channel 1); nothing without a stream.
  int sendToService(const uint8_t* data, int32_t length);
  // Wraps one message of a relayed session for peer (145); -1 without a usable service
  // stream or when the message would not fit the wrap.
  int sendObjectDataToUser(const std::string& peer, int channel, int32_t length, const void* data);
  // Ends a relayed session with peer (241).
  void sendShareDisconnectFarreach(const std::string& peer);
  // Closes the service stream (a cancelled update); the automatic reconnect follows later.
  void dropServiceConnection() { closeServiceStream(); }

 private:
  enum class connectPurpose { login, create, reconnect };
  struct connectAttempt {
    bool active = false;
    connectPurpose purpose = connectPurpose::login;
    std::vector<int32_t> ports;
    size_t portIndex = 0;
    streamInfo* stream = nullptr;
    uint32_t started = 0;
  };
  enum class offerState { none, direct, reverse, connected };
  struct offerRecord {
    offerState state = offerState::none;
    std::string peer;
    uint32_t reverseStarted = 0;
    bool sessionSeen = false;
  };

  // Connection.
  void startConnect(connectPurpose purpose);
  bool tryNextPort();
  void progressConnect();
  void connectFailed();
  void streamBeingDeleted(streamInfo* stream);
  void closeServiceStream();
  void automaticReconnect();
  std::vector<int32_t> servicePorts() const;

  // Login.
  void answerChallenge(streamInfo* stream);
  void checkOneStreamForStuff(streamInfo* stream);
  void friendsListPeriodic();
  void askForNewPassword();
  void showText(const std::string& text);

  // Dispatcher cases (record and answer only).
  void dispatch(streamInfo* stream, int32_t type, byteReader& reader);
  void serviceChallengeArrived(streamInfo* stream, const std::string& challenge);
  void loginStatusArrived(streamInfo* stream, bool accepted);
  void serviceDigestArrived(streamInfo* stream, const std::string& received);
  void passwordCheckArrived(bool correct);
  void friendsListArrived(const std::vector<friendSlot>& entries, int32_t clientId, const std::string& publicAddress);
  void presenceArrived(const std::string& name, bool online);
  void friendRemoved(const std::string& name);
  void conversationUpkeep();
  void instantMessageLine(const std::string& peer, const std::string& text, lineKind kind);
  void typingArrived(const std::string& peer);
  void roomListArrived(const std::vector<listedRoom>& entries);
  void youEnteredRoom(const std::string& room, const std::vector<std::string>& names);
  void addTextToRoom(const std::string& user, const std::string& text);
  void userEnteredRoom(const std::string& user);
  void userLeftRoom(const std::string& user);

  // Questions and actions deferred to maintainClient.
  void runDeferred();
  void requestForControl(const std::string& requester);
  void invitationAnswered(const std::string& friendName, int32_t response);
  void requestAnswered(const std::string& friendName, int32_t response);

  // Offers.
  void startDirectConnectViewToShare(const std::string& peer);
  void connectShareToView(const std::string& peer, int32_t port, const std::string& address);
  void maintainOffer();
  void reverseFailed();
  void endOffer();
  void relayRequested(const std::string& peer);
  void portTestResultArrived(int32_t passed, const std::string& text);

  // Port tester.
  void incomingEstablishedTestPort(streamInfo* stream, const char* name);

  // Senders, one per message this client sends; each does nothing without the stream.
  void sendVersionNumber();
  void sendPassWordChallengeG(const std::string& challenge);
  void sendPassWordResponseMD5G(const uint8_t digest[16]);
  void sendPassWordStatusG();
  void sendPassWordEmployG();
  void sendChangeUserPassword(const std::string& password);
  void sendLogOffMultipleLocations();
  void sendCheckCurrentPassword(const std::string& password);
  void sendCreateNewUser(const std::string& name, const std::string& password);
  void sendInstantMessageG(const std::string& recipient, const std::string& text);
  void sendInstantMessageEchoG(const std::string& sender, const std::string& text);
  void sendUserIsTypingG(const std::string& peer);
  void sendAddRemoveBuddy(const std::string& name, bool add);
  void sendMachineTypeMessage();
  void sendInviteControlDesktop(const std::string& name);
  void sendInviteControlDesktopResponse(const std::string& inviter, int32_t response);
  void sendRequestControlDesktopResponse(const std::string& requester, int32_t response);
  void sendAdvertisementHit(int32_t banner);
  void sendRequestForRoomList();
  void sendCreateRoom(const std::string& room);
  void sendEnterRoom(const std::string& room);
  void sendRoomText(const std::string& room, const std::string& text);
  void sendLeaveRoom(const std::string& room);
  void sendVarerOrudAddShape(const std::string& room, int32_t clientId, int32_t shapeId, int32_t mode,
                             const uint8_t* record, int32_t length);
  void sendPortTestTestPort(int32_t port);
  void sendTryConnectingToShare(const std::string& peer, int32_t port, const oneTimeCredentials& credentials);
  void sendFailedTwoWayPortAttempts(const std::string& peer);
  void sendStartAutoDownload();

  rendezvousServices services_;
  std::unique_ptr<reporter> serverReport_;
  rendezvousView noView_;
  rendezvousView* view_ = &noView_;
  std::unique_ptr<streamServer> clientServer_;
  streamInfo* ourMainStream_ = nullptr;
  connectAttempt attempt_;
  bool inside_ = false;
  bool polling_ = false;
  std::string pendingCreateName_, pendingCreatePassword_;
  bool serviceProven_ = false;  // the service answered our challenge correctly

  std::string loginName_, loginPassword_, newPassword_;
  bool shouldWeBeConnected_ = false;
  bool loggedIn_ = false;
  bool automaticLogin_ = false;  // the stream was opened by the reconnect, not by the user
  uint32_t lastAttemptAtCorvane_ = 0;
  bool forceUserNewPassword_ = false;

  friendsStore friends_;
  int32_t loginClientID_ = 0;
  std::string publicIPAddress_;
  std::string lastFriendNameSelected_;
  std::array<std::string, 4> bannerTargets_;
  bool connectedByAllowedFriend_ = false;

  std::array<conversation, conversationCount> conversations_;

  roomList rooms_;
  roomMembers members_;
  std::string currentRoomName_;
  bool roomShowing_ = false;

  int32_t lastPortTestPort_ = reversePortDefault;
  bool testPortTestOutstanding_ = false;
  streamInfo* testPortStream_ = nullptr;
  std::string randomTestString_;

  offerRecord offer_;
  std::string lastOfferPeer_;  // the peer of the latest offer, kept after it ended
  std::vector<uint8_t> wrapBuffer_;  // one relayed message is wrapped here, sized once
  std::string relayPeer_;  // the last 167: the relayed share is not built yet

  // Deferred work, in the order maintainClient runs it.
  struct pendingWork {
    bool closePortTesterLater = false;
    std::vector<std::string> texts;  // service texts and results, shown in arrival order
    std::vector<std::string> requests;       // 156
    std::vector<std::pair<std::string, int32_t>> invitationAnswers;  // 154
    std::vector<std::pair<std::string, int32_t>> requestAnswers;     // 158
    bool loggedInElsewhere = false;     // 26
    bool invalidLogin = false;          // 17
    bool accountCreated = false, accountRefused = false;  // 149
    std::string createdName;
    bool passwordChecked = false, passwordCorrect = false;  // 29
    std::string versionRefusedText;    // 23
    bool versionRefused = false;
    bool showFriends = false;          // 11
    int32_t connectivityResult = -1;   // 160
    bool intercepted = false;
    std::vector<std::tuple<std::string, int32_t, std::string>> reverseRequests;  // 248
    std::vector<std::string> acceptedOffers;  // 154 with 4 from the friend last invited
    struct updateOffer {
      std::string question, fileName, secondFileName;
      uint64_t size = 0;
    };
    std::vector<updateOffer> updateOffers;  // 174, asked on the tick
    std::string relayShareStart;            // 167 for the current offer's peer
  } later_;
};

}  // namespace pendrel
