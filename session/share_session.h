#pragma once
// The host side of a desktop session: the desktop stream server aServer with the viewer's
// "communication" stream, the negotiation and authentication on channel 1, the session
// driver callThisFunction and the interrupt-time task body that keeps the stream server and
// the screen sender going between ticks.
//
// Everything the session needs from the machine comes in through shareSessionServices, so a
// test runs a whole session on loopback with an in-memory frame buffer, a recording input
// sink and a manual clock. Nothing here starts a thread or waits for the network.
//
// Channel handlers only record what arrived (flags and buffers in shareState), apart from the
// protection switches that must take effect before the next frame of the same read is
// checked; the driver answers and acts on the next tick.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_link.h"
#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "foundation/share_users.h"
#include "input/remote_input.h"
#include "platform/clipboard.h"
#include "platform/front_window.h"
#include "platform/ticks.h"
#include "screen/color_tables.h"
#include "screen/deferred_task.h"
#include "screen/screen_engine.h"
#include "session/address_back_off.h"
#include "session/share_state.h"
#include "stream/stream_server.h"

namespace pendrel {

class frameBuffer;
class sessionSound;
class sessionCamera;

// The accounts a viewer may prove, read afresh for every check.
using userTableReader = std::function<std::vector<userCredentials>()>;
// Reads the share users table (which must outlive the session); a stored "no password"
// proves as the empty password.
userTableReader readUsersTable(const shareUsersTable& table);

struct shareSessionServices {
  tickClock& clock;
  reporter& report;
  appPreferences& prefs;
  frameBuffer& display;
  inputSink& input;
  userTableReader users;
  // The address the listener binds to; tests use loopback.
  uint32_t listenAddress = INADDR_ANY;
  // The desktop's clipboard and front window for the copy and paste flows; without them
  // the viewer's clipboard requests wait.
  clipboardService* clipboard = nullptr;
  frontWindowService* front = nullptr;
  // This program's process, as the front-window service names it; 0: the running process.
  int32_t ownProcess = 0;
  // The LAN broadcast service's poll, run on every tick and every firing of the timer task.
  std::function<void()> pollLanService = nullptr;
  // Which areas of the display may have changed; without them every pass reads what it
  // compares.
  displayChangeHints* hints = nullptr;
};

// Texts the session shows or sends.
inline constexpr const char* secondViewerText = secondViewerRefusalText;
inline constexpr const char* hackerAlertText =
    "It appears the connection to this computer has been taken over by a hacker.\n \t\t\t\tPlease quit "
    "Pendrel and try launching it again.";
inline constexpr const char* backAckOverflowText = "Back Ack Buffer Overflow";
inline constexpr const char* remoteDisconnectedFormat = "The remote user has disconnected from you on %s.";
// Lines of the alert log for what happened to viewers (user, address, time text).
inline constexpr const char* viewerConnectedFormat = "The remote user \"%s\" connected from %s on %s.";
inline constexpr const char* secondViewerRefusedFormat =
    "A second viewer from %s was turned away on %s: a viewer is already connected.";
inline constexpr const char* viewerDisconnectedFormat = "The remote user \"%s\" was disconnected by this computer on %s.";
inline constexpr const char* hostMachineType = "MACX";
inline constexpr int32_t defaultSharePort = 7000;
inline constexpr const char* portOutOfRangeFormat =
    "The port \"%s\" in \"defaultport\" is not between 1 and 65535; Pendrel listens on port %d instead.";
// Ticks between two tries to listen again after a rebuilt server could not.
inline constexpr uint32_t relistenInterval = 60;
inline constexpr int32_t wrongPassWordLimit = 4;
// Connections that have not proven a user, at most (one peer must not take every descriptor).
inline constexpr int32_t unprovenConnectionLimit = 32;
// Ticks a connection has to prove a user before it is closed as after four wrong passwords.
inline constexpr uint32_t unprovenDeadline = 1800;
// A failed login: address and time text, with the user's name in front when it is known.
inline constexpr const char* failedLoginFormat = "Failed login from %s on %s.%s";
inline constexpr const char* failedUserLoginFormat = "Failed login as \"%s\" from %s on %s.%s";
inline constexpr const char* disabledUserNote = "  The user is disabled.";
inline constexpr const char* deadlineNote = "  No user was proven within 30 seconds.";
// Ticks the front application gets to put its selection on the clipboard after the copy
// shortcut was typed into it.
inline constexpr uint32_t copyClipboardWait = 120;
inline constexpr int32_t ackBackBufferSize = 100;
// Periods of the interrupt-time timer, in milliseconds.
inline constexpr int32_t idleTaskDelay = 250;
inline constexpr int32_t viewingTaskDelay = 10;

class shareSession final : private ackBackQueue, private channelLink {
 public:
  explicit shareSession(shareSessionServices services);
  ~shareSession() override;
  shareSession(const shareSession&) = delete;
  shareSession& operator=(const shareSession&) = delete;

  // ---- for the shell
  // (Re)starts listening on "defaultport" (7000 when unset): a new stream server with the
  // "communication" and "PortTest" offers. False when the port could not be opened; the
  // reason went to the reporter.
  bool startSharing();
  // The same on a port of the caller's choosing; "defaultport" is neither read nor changed.
  bool startSharingOnPort(int port);
  // Ends any session and closes the listener; aServer is null afterwards.
  void stopSharing();
  // The X server has gone: tells the viewer the session ends and closes the connections,
  // touching nothing that belongs to the display.
  void endForLostDisplay();
  // Ends the viewer's session and listens again at once.
  void disconnectViewer();
  // Connects out to a viewer that waits for the host; false when no connection could be
  // started. The connection completes on later ticks; the challenge follows it, and a viewer
  // that cannot be reached leaves no session behind.
  bool connectToViewer(const char* address, int port);

  // The rendezvous client's tick, run by the driver after the preferences are written.
  void setRendezvousStep(std::function<void()> step) { rendezvousStep_ = std::move(step); }
  // The relayed shares' upkeep, run first on every tick.
  void setRelayStep(std::function<void()> step) { relayStep_ = std::move(step); }
  // The string a "PortTest" stream is sent; while set, the port tester's own string, so that
  // a test answered by this listener passes as well.
  void setPortTestString(std::function<std::string()> text) { portTestString_ = std::move(text); }

  // The session driver: one tick of the 10 ms timer.
  void callThisFunction();
  // One expiry of the interrupt-time timer (a second timer on the main thread): runs the
  // deferred task body unless frozen or already outstanding.
  void taskFunction();
  bool timerTaskInstalled() const { return interruptEnabled_; }
  int32_t timerDelay() const { return myDelay_; }

  bool areWeConnected() const;
  bool areWeListening() const { return aServer_ && aServer_->areWeListening(); }
  int listeningPort() const { return aServer_ ? aServer_->listeningPort() : 0; }
  bool connectedUserIsAdministrator() const { return state_.connectedUserIsAdministrator; }
  // The logged-in viewer's user and address; empty while nobody is logged in.
  std::string connectedUserName() const { return state_.remoteIsAuthorized ? state_.connectedUserName : ""; }
  std::string viewerAddress() const { return state_.commStream ? state_.viewerAddress : ""; }
  // Bytes over every stream of the desktop server since sharing started, across rebuilds.
  uint64_t totalBytesSent() const;
  uint64_t totalBytesRead() const;

  // The host's own settings that the session announces: the "Pause Display and Use of
  // Desktop" check box (also sent at once while a viewer is connected; a viewer's pause
  // request checks or unchecks it, so the shell shows pauseDisplayChecked), the sound and
  // camera choices.
  void setPauseDisplay(bool paused);
  bool pauseDisplayChecked() const { return pauseDisplayChecked_; }
  void setPlaySoundFromRemote(bool yes) { playSoundFromRemote_ = yes; }
  void setPlayVideoFromRemote(bool yes) { playVideoFromRemote_ = yes; }
  void setRemoteCameraDepth(int32_t depth) { remoteCameraDepth_ = depth; }
  // The "Give This Computer Mouse Priority" check box, for the session running now (each
  // session starts from the stored preference). Turning it off also ends a hold that the
  // local user's last movement still has on the viewer's mouse.
  void setLocalMousePriority(bool on);

  // The sound and camera beside the session (channels 6 and 11, the handheld camera
  // messages of channel 1); each may be absent. They must outlive the session or be
  // detached with null.
  void attachSound(sessionSound* sound);
  void attachCamera(sessionCamera* camera);

  // ---- state, for statistics and tests
  const shareState& state() const { return state_; }
  streamServer* server() const { return aServer_.get(); }
  interruptFlags& flags() { return flags_; }
  const remoteInputState& input() const { return input_; }
  const screenEngine& engine() const { return *engine_; }
  int32_t acknowledgementsWaiting() const { return nextAvailableAckIndex_; }

  // ---- channel 1, host to viewer (each follows the send rule; nothing without aServer)
  int sendUserMessage(streamInfo* stream, const char* text, int32_t flag);
  int sendPassWordChallenge(streamInfo* stream);
  int sendPassWordResponseMD5(const char* challenge);
  int sendPassWordStatus(bool accepted);
  int sendPassWordEmploy(bool on);
  int sendSecurityFeatures();
  int sendActivateSecurityFeatures();
  int sendScreenDimensions();
  int sendDisconnectRequest(streamInfo* stream);
  int sendCopiedTextToViewer(const char* text);
  int sendUpdateDisplay(bool paused);
  int sendWillPlaySound(bool yes);
  int sendWillPlayVideo(bool yes);
  int sendRemoteCameraDepth(int32_t depth);
  int sendSupports24BitRes();
  int sendSupportsScreenSync(bool yes);
  int sendSupportsPalmVideo();
  int sendSupportsPalmVideo2();
  int sendSupportsFileManager();
  int sendSupportsFileManagerPalm();
  // Acknowledges one message on a paced channel, or buffers the acknowledgement.
  void sendAck(int channel) override;

  // ---- collaboration channels (sound, messages, whiteboard, camera, files)
  // What the proven viewer sends on a channel goes to its receiver; the bytes are valid during
  // the call only, so a receiver records and the driver acts. A channel without a receiver
  // drops its messages. Channels 1 to 3 and 10 are the session's own.
  using channelReceiver = std::function<void(const uint8_t* data, int32_t length)>;
  void setChannelReceiver(int channel, channelReceiver receiver);
  // Sends on a channel of the viewer's stream under the send rule, once the session has
  // started (the viewer is proven and both directions are protected); -1 before.
  int sendOnChannel(int channel, const uint8_t* data, int32_t length) override;
  bool sessionStarted() const { return state_.commStream && state_.sentScreenDimensions; }
  // Runs on every tick at the driver's collaboration step, in the order added.
  void addCollaborationUpkeep(std::function<void()> upkeep);
  // Runs at every session start, after the host's announcements.
  void addSessionStartAction(std::function<void()> action);
  // Runs whenever a session ends (and before listening starts), to drop what it left; not
  // when the session object itself goes.
  void addSessionEndAction(std::function<void()> action);
  // Whether a paced channel of the started session can take a message now (the allowance
  // has room and nothing waits for the socket).
  bool canSendOnChannel(int channel) const override;

 private:
  // ackBackQueue, read by the stream server's pacing test.
  bool tryingBackAcks() const override { return tryingBackAcks_; }
  int32_t nextAvailableAckIndex() const override { return nextAvailableAckIndex_; }

  // channelLink, for the sound and the camera.
  bool viewerConnected() const override;
  bool viewerIsPalm() const override { return state_.connectedMachineType == machinePalm; }
  bool outputIdle() const override;
  bool remoteWillPlaySound() const override { return state_.remoteWillPlaySound; }
  bool remoteWillPlayVideo() const override { return state_.remoteWillPlayVideo; }
  int32_t userCameraBitDepth() const override { return state_.userCameraBitDepth; }

  // Listening, accepting, resetting.
  // byDriver: rebuilt by the session itself (a reset), where nobody may be asked anything.
  void initializeCommonWS(bool byDriver = false);
  int32_t portToListenOn();
  void relistenIfDue();
  void listenForStreams();
  void offerCommunicationChannels(streamOffer* offer);
  void addCommunicationChannels(streamInfo* stream);
  channelFunction channelHandler(int channel);
  void incomingEstablished(streamInfo* stream, const char* name);
  void startChallenge(streamInfo* stream);
  void startPortTest(streamInfo* stream);
  void progressOutgoingConnection();
  void setCallBack();
  bool preferenceFlag(const char* name) const;
  void releaseShare();
  void resetSession();
  void deleteServer();
  void tellViewerSessionEnds();
  void reportLogin(const std::string& name);

  // The send rule: freezeForMaintain raised, back buffer inside the interrupt-time task.
  int sendOnStream(streamInfo* stream, int channel, const uint8_t* data, int32_t length);
  int sendStart(const uint8_t* data, int32_t length);

  // Channel handlers.
  void startCallBack(streamInfo* stream, const uint8_t* data, int32_t length);
  void handleSecurityFeatures(streamInfo* stream, byteReader& reader);

  // Driver steps.
  void drainAcknowledgements();
  void answerRecordedMessages();
  void answerViewerChallenge();
  void checkRecordedResponse();
  void negotiate();
  void announceSessionStart();
  void reportProtectionFailures();
  void reportStreamFailures(streamInfo* stream);

  // Peers that have not proven a user.
  bool acceptConnection(const char* address);
  int32_t unprovenConnections() const;
  void closeUnprovenPeers();
  void reportFailedLogin(const char* userName, const char* note);
  void pollServer();
  void endFinishedSession();
  void applyViewerRequests();
  void maintainServer();
  void startShareIfReady();
  void runClipboardFlows();
  frontProcess hostProcess() const;
  void bringHostForward(frontWindowService& front);
  void pasteFlow(clipboardService& clipboard, frontWindowService& front, bool hostInFront);
  void copyFlow(clipboardService& clipboard, frontWindowService& front, bool hostInFront);
  void readCopiedText(clipboardService& clipboard, frontWindowService& front);
  void setUpShare();
  void sendScreen();
  void maintainScreen();
  void deferredProc();

  bool sameStream(const streamInfo* stream) const { return stream && stream == state_.commStream; }
  // The viewer proved a user and protects what it sends with that user's password: only
  // then does what it asks for act on this computer.
  bool viewerTrusted() const { return state_.remoteIsAuthorized && state_.passwordInBoundEmployed; }
  void inputCallBack(streamInfo* stream, int channel, const uint8_t* data, int32_t length);
  void collaborationCallBack(streamInfo* stream, int channel, const uint8_t* data, int32_t length);
  void runCollaborationUpkeep();
  // Driver steps of the sound and the camera.
  void sendPalmCamera();
  void maintainSoundWithoutViewer();
  void maintainCamera();
  void showCameraFrames();

  shareSessionServices services_;
  std::unique_ptr<streamServer> aServer_;
  shareState state_;
  remoteInputState input_;
  std::unique_ptr<colorTables> tables_;
  std::unique_ptr<screenEngine> engine_;
  interruptFlags flags_;
  smallAtoZMaker smallAtoZ_;
  uint32_t freshChallengeTick();
  uint32_t lastChallengeTick_ = 0;
  bool challengeIssued_ = false;
  addressBackOff backOff_;  // outlives server rebuilds and sessions

  // Reports of a server the driver rebuilt: nobody may be asked a question there, and a
  // listener that cannot be opened again is retried, so its reason is said once until
  // listening works again.
  class rebuildReporter final : public reporter {
   public:
    explicit rebuildReporter(reporter& to);
    void modalMessage(const std::string& text) override;
    void alertMessage(const std::string& text) override;
    void conditionMessage(const std::string& text) override;
    void eventMessage(const std::string& text) override;
    passingCondition failure;

   private:
    reporter& to_;
  };
  rebuildReporter rebuildReport_{services_.report};
  bool relistenLater_ = false;
  uint32_t relistenAt_ = 0;
  int listenPort_ = -1;  // the port bound first; rebuilt servers bind it again
  uint64_t bytesSentBefore_ = 0;
  uint64_t bytesReadBefore_ = 0;

  // Acknowledgement back-queue.
  int32_t ackBackBuffer_[ackBackBufferSize] = {};
  int32_t nextAvailableAckIndex_ = 0;
  bool tryingBackAcks_ = false;

  // Interrupt-time timer.
  bool interruptEnabled_ = false;
  deferredTaskState taskState_;  // its interruptOutstanding: a run is scheduled, not finished
  deferredTaskHooks taskHooks_;
  int32_t myDelay_ = viewingTaskDelay;
  bool driverBusy_ = false;
  bool alertBusy_ = false;

  // The port-test stream and the string it was sent, which the port tester checks against.
  streamInfo* portTestStream_ = nullptr;
  char randomTestString_[20] = {};

  // Collaboration channels.
  channelReceiver channelReceivers_[lastSessionChannel + 1];
  std::vector<std::function<void()>> collaborationUpkeep_;
  std::vector<std::function<void()>> sessionStartActions_;
  std::function<void()> rendezvousStep_;
  std::function<void()> relayStep_;
  std::function<std::string()> portTestString_;
  std::vector<std::function<void()>> sessionEndActions_;

  // Host settings announced at session start (the shell's check boxes).
  bool pauseDisplayChecked_ = false;
  bool playSoundFromRemote_ = false;
  bool playVideoFromRemote_ = false;
  int32_t remoteCameraDepth_ = 16;

  sessionSound* sound_ = nullptr;
  sessionCamera* camera_ = nullptr;
};

}  // namespace pendrel
