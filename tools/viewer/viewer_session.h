#pragma once
// The viewer side of a desktop session, as a library: it opens the host's "communication"
// stream, proves a user's password and checks the host's proof, negotiates packet
// protection, reports ready with its wishes, acknowledges and decodes every screen tile into
// a picture, and sends input, clipboard and display requests.
//
// It is poll-driven like the host: connect() only starts the connection, and every poll()
// does a bounded amount of socket work and the negotiation steps that became due. Nothing
// waits and no thread is started, so a host and a viewer can run side by side in one
// process on loopback.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/varer_orud.h"
#include "channels/camera_frames.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "session/challenge.h"
#include "session/session_messages.h"
#include "stream/stream_server.h"
#include "tools/viewer/link_pacing.h"
#include "tools/viewer/viewer_files.h"

namespace pendrel {

// What the viewer asks of the session.
struct viewerWishes {
  // Protection wishes, as the host's four preferences.
  bool verifyPacketsOut = false;
  bool verifyPacketsIn = false;
  bool useEncryptionOut = false;
  bool useEncryptionIn = false;
  // The older form of the security-features message: five bytes, no activation message;
  // the host then applies the negotiated flags as soon as it reads it.
  bool fiveByteFeatures = false;
  // Viewer ready: depth 8, 16 or 24 (0 keeps the host's), the allowance of the display
  // channel, the largest area wanted (0: all), the machine type, 41-row sections.
  int32_t resolution = 8;
  int32_t maxOutstanding = 1;
  // Instead of maxOutstanding: ask for no limit, and for the slow-link setting while the
  // link's round trips say it cannot keep up (see link_pacing.h).
  bool fitAllowanceToLink = false;
  int32_t width = 0;
  int32_t height = 0;
  std::string machineType = "MACX";
  bool smallSections = false;
  // Sent after ready when set: the compression level (-1: never sent) and the pointer wish.
  int32_t compressionLevel = -1;
  bool sendPointer = false;
};

// The end reason when the host itself ended the session (its disconnect request).
inline constexpr const char* hostEndedSessionText = "the host ended the session";

// Where the viewer stands.
enum class viewerPhase {
  idle,          // nothing started
  connecting,    // TCP and the opening request under way
  proving,       // challenge answered, proofs in progress
  negotiating,   // both proven; protection being switched
  ready,         // ready sent; tiles arrive
  ended,         // the session is over (see endReason)
};

// Callbacks for what the host tells the viewer; every one is optional.
struct viewerEvents {
  std::function<void(const char* text, int32_t flag)> userMessage;  // refusals and notices
  std::function<void(bool accepted)> passWordStatus;
  std::function<void(const char* text)> copiedText;                 // the host's clipboard
  std::function<void(const char* reason)> sessionEnded;
  // Sound from the host (channel 6): the unpacked samples and their level.
  std::function<void(const uint8_t* samples, int32_t length, int32_t level)> soundReceived;
  // Channel 7: a text to show (isEcho: the echo of our own message) and the typing notice.
  std::function<void(const char* text, bool isEcho)> instantMessage = {};
  std::function<void()> friendTyping = {};
};

// The viewer's copy of the host's screen, at the sending depth and the tile coordinates
// (already divided by the zoom factor): 1 byte per pixel at depth 8, 2 at 16, 4 at 24.
struct viewerPicture {
  int32_t depth = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // rows of width * bytesPerPixel bytes, plus slack
  uint32_t rowBytes() const { return static_cast<uint32_t>(width) * bytesPerPixel(); }
  uint32_t bytesPerPixel() const { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }
  // The value of one pixel as stored.
  uint32_t pixel(int32_t x, int32_t y) const;
};

class tileDecoder;

class viewerSession {
 public:
  viewerSession(tickClock& clock, reporter& report);
  ~viewerSession();
  viewerSession(const viewerSession&) = delete;
  viewerSession& operator=(const viewerSession&) = delete;

  void setEvents(viewerEvents events) { events_ = std::move(events); }

  // Starts connecting to a host's desktop listener; false when no connection could be
  // started. The rest happens in poll().
  bool connect(const char* host, int port, const char* user, const char* password,
               const viewerWishes& wishes);
  // Waits for a host that connects out to this viewer (a reverse connection): listens on
  // port (0: any free port, see listeningPort) on address, loopback by default.
  bool waitForHost(int port, const char* user, const char* password, const viewerWishes& wishes,
                   uint32_t address = 0x7F000001);
  int listeningPort() const { return server_->listeningPort(); }
  // Views a host through the rendezvous service's relay: the stream has no socket, route
  // carries what this viewer sends, and deliverRelayed hands in what the host sent (by the
  // session's own channel numbers).
  bool viewRelayed(relayRoute& route, const char* user, const char* password, const viewerWishes& wishes);
  void deliverRelayed(int channel, const uint8_t* data, int32_t length);
  // One bounded round of socket work and due negotiation steps: everything that has arrived
  // is read, up to several hundred frames.
  void poll();
  // The socket to wait on for the host's next bytes (-1 while there is none): poll() when it
  // is readable rather than on a timer alone, and nothing waits in the stream.
  int socket() const { return stream_ ? stream_->socket : -1; }
  // Connections given up because our own digest for the host's challenge could not prove
  // the password (a zero byte in its first four bytes); each was followed by a new one.
  int32_t freshChallengeReconnects() const { return freshChallengeReconnects_; }
  // Answers the host's challenge again, with another password (after a refusal).
  void answerAgain(const char* password);
  // Replaces the credentials before the host has challenged (a viewer that waits for a
  // reverse connection learns its one-time credentials only after it started listening).
  void setCredentials(const char* user, const char* password);
  // Sends a disconnect request and closes the stream.
  void disconnect();

  // ---- state
  viewerPhase phase() const { return phase_; }
  const std::string& endReason() const { return endReason_; }
  bool hostAccepted() const { return weAreAuthorized_; }  // the host took our proof
  bool hostProven() const { return remoteIsAuthorized_; } // the host proved itself
  bool passwordInBoundEmployed() const { return passwordInBoundEmployed_; }
  bool passwordOutBoundEmployed() const { return passwordOutBoundEmployed_; }
  int32_t hostWidth() const { return hostWidth_; }
  int32_t hostHeight() const { return hostHeight_; }
  const viewerPicture& picture() const { return picture_; }
  int32_t tilesReceived() const { return tilesReceived_; }
  int32_t tilesRefused() const { return tilesRefused_; }  // malformed or outside the picture
  int32_t resetsReceived() const { return resetsReceived_; }
  bool hostPaused() const { return hostPaused_; }
  // With fitAllowanceToLink: the slow-link setting is asked for now.
  bool onSlowLink() const { return pacing_.slowLink(); }
  // Where fitAllowanceToLink reads the link's round trip in microseconds (false: no
  // measurement); by default the system's figure for the stream's socket.
  void setRoundTripSource(std::function<bool(uint32_t& microseconds)> source) { roundTripSource_ = std::move(source); }
  bool monitorChanged() const { return monitorChanged_; }
  bool hasPointer() const { return hasPointer_; }
  int32_t pointerX() const { return pointerX_; }
  int32_t pointerY() const { return pointerY_; }
  // Every channel-1 message received, as (type, length), in order.
  struct receivedMessage {
    int32_t type;
    int32_t length;
    std::vector<uint8_t> data;
  };
  const std::vector<receivedMessage>& received() const { return received_; }
  // Acknowledgements the host sent us, by channel, in order.
  const std::vector<int32_t>& acknowledgements() const { return acknowledgements_; }
  // When false, display messages are decoded but not acknowledged (to hold the host's pacing).
  void setAcknowledgeTiles(bool on) { acknowledgeTiles_ = on; }
  int32_t unacknowledgedTiles() const { return unacknowledgedTiles_; }
  void acknowledgeHeldTiles();

  streamServer& server() { return *server_; }
  streamInfo* stream() const { return stream_; }

  // ---- requests to the host
  int sendMouse(int32_t x, int32_t y, int32_t buttons);
  int sendMouseWithModifiers(int32_t x, int32_t y, int32_t buttons, int32_t modifiers);
  int sendKey(int32_t character, int32_t modifiers);
  int sendKeyWithoutModifiers(int32_t character);
  int sendSpecialKey(int32_t code, int32_t modifiers);
  int sendWheel(int32_t delta);
  int sendRefresh(int32_t x, int32_t y, int32_t width, int32_t height);
  int sendZoom(int32_t factor);
  int sendResolution(int32_t bits, bool grey);
  int sendCompressionLevel(int32_t level);
  int sendPause(bool paused);
  int sendPaste(const char* text);
  int sendCopyRequest();
  int sendSlowOptimization(bool on);
  int sendPointerWish(bool on);
  // Channel 7: a message (the host echoes it back) and the typing notice.
  int sendInstantMessage(const char* text);
  int sendUserIsTyping();
  // Acknowledges one message of a paced channel.
  int acknowledge(int channel) { return sendAck(channel); }

  // Channel 5: the host's file manager.
  viewerFiles& files() { return *files_; }

  // Channel-7 texts received, in order, as shown (with the line feed); typing notices counted.
  struct receivedInstantMessage {
    int32_t type;
    std::string text;
  };
  const std::vector<receivedInstantMessage>& instantMessages() const { return instantMessages_; }
  int32_t typingNotices() const { return typingNotices_; }
  // Any channel-1 message, as built by the caller (for tests of the host's handling).
  int sendRaw(int channel, const uint8_t* data, int32_t length);

  // ---- the whiteboard and its chat
  // The viewer's end of Varer-Orud: its board draws, moves and erases with the tool and
  // colour of whiteboardChoices(); poll() applies the host's shapes and sends the echoes the
  // chat owes; the host's lines and the echoes of ours wait in takeTexts().
  varerOrud& whiteboard() { return whiteboard_; }
  whiteboardChoices& boardChoices() { return boardChoices_; }
  // ---- sound (channel 6) and camera (channel 11, and the handheld sections of channel 1)
  // What this viewer tells the host: that it plays the host's sound, shows its video, and
  // the depth it wants the host's frames in.
  int sendWillPlaySound(bool yes);
  int sendWillPlayVideo(bool yes);
  int sendCameraDepth(int32_t depth);
  // Sends samples (unsigned 8-bit mono 8000 Hz, at most soundBufferBytes) with their level.
  int sendSound(const uint8_t* samples, int32_t length, int32_t level);
  // Sends a captured frame to the host as its difference to the last one sent, at the depth
  // the host asked for, when the host shows video and has acknowledged the previous frame.
  // True when it went out.
  bool sendCameraFrame(const capturedFrame& frame);
  bool hostWillPlaySound() const { return hostWillPlaySound_; }
  bool hostWillPlayVideo() const { return hostWillPlayVideo_; }
  int32_t hostCameraDepth() const { return hostCameraDepth_; }
  // Every sound sample received, in order (the last minute of it).
  const std::vector<uint8_t>& receivedSound() const { return receivedSound_; }
  int32_t soundMessages() const { return soundMessages_; }
  int32_t lastSoundLevel() const { return lastSoundLevel_; }
  int32_t soundRefused() const { return soundRefused_; }
  // The host's camera picture, 320 x 230 pixels of 0x00RRGGBB.
  const std::vector<uint32_t>& cameraPicture() const { return cameraPicture_; }
  int32_t cameraFrames() const { return cameraFrames_; }
  int32_t cameraRefused() const { return cameraRefused_; }
  int32_t palmSections() const { return palmSections_; }
  int32_t palmFrameEnds() const { return palmFrameEnds_; }
  // When false, camera frames are shown but not acknowledged (to hold the host's pacing).
  void setAcknowledgeCamera(bool on) { acknowledgeCamera_ = on; }
  void acknowledgeHeldCamera();
  int32_t cameraFramesSent() const { return cameraFramesSent_; }

 private:
  void addChannels();
  void prepare(const char* user, const char* password, const viewerWishes& wishes);
  void adoptStream(streamInfo* stream);
  void startCallBack(const uint8_t* data, int32_t length);
  void displayCallBack(const uint8_t* data, int32_t length);
  void soundCallBack(const uint8_t* data, int32_t length);
  void cameraCallBack(const uint8_t* data, int32_t length);
  void palmSection(const uint8_t* data, int32_t length, int32_t position);
  void textCallBack(const uint8_t* data, int32_t length);
  void shapePicture(int32_t depth, int32_t scale);
  void handleSecurityFeatures(byteReader& reader);
  void negotiate();
  void sendReady();
  // Asks for the allowance that fills the link, from a round trip measured now and then.
  void fitAllowanceToLink();
  void answerChallenge();
  bool reconnectForFreshChallenge();
  bool retryRefusedFreshConnection();
  void startFreshConnectionWhenDue();
  void checkHostResponse(const char* response);
  void end(const std::string& reason);
  int sendStart(const uint8_t* data, int32_t length);
  int sendAck(int channel);

  // The whiteboard's messages go out on the viewer's stream.
  class whiteboardLink final : public varerOrudLink {
   public:
    explicit whiteboardLink(viewerSession& session) : session_(session) {}
    void sendTalkChalk(const uint8_t* message, int32_t length) override {
      session_.sendRaw(drawChannel, message, length);
    }
    void sendTalkChalkText(const uint8_t* message, int32_t length) override {
      session_.sendRaw(textCTChannel, message, length);
    }

   private:
    viewerSession& session_;
  };

  tickClock& clock_;
  reporter& report_;
  whiteboardChoices boardChoices_;
  whiteboardLink whiteboardLink_{*this};
  // A viewer's shapes carry maker number 0; the host's carry 1.
  varerOrud whiteboard_{0, boardChoices_, whiteboardLink_};
  std::unique_ptr<streamServer> server_;
  std::unique_ptr<tileDecoder> decoder_;
  std::unique_ptr<viewerFiles> files_;
  streamInfo* stream_ = nullptr;
  viewerEvents events_;
  viewerWishes wishes_;
  viewerPhase phase_ = viewerPhase::idle;
  std::string endReason_;
  std::string user_;
  char passWord_[sessionPasswordLength + 1] = {};
  std::string host_;  // empty when the host connects to us
  int port_ = 0;
  int32_t freshChallengeReconnects_ = 0;
  bool retryRefusedReconnect_ = false;
  // A fresh connection to start: once the host has closed the one we left (or at the tick,
  // whichever comes first), or at the tick after a refused attempt.
  enum class freshConnectionWait { none, hostClose, pause };
  freshConnectionWait freshConnection_ = freshConnectionWait::none;
  uint32_t freshConnectionTick_ = 0;
  int32_t refusedFreshConnections_ = 0;

  // Negotiation, mirroring the host's.
  char hostChallenge_[challengeCapacity] = {};
  char ownChallenge_[challengeCapacity] = {};
  bool answerChallengeLater_ = false;
  bool hostEndedSession_ = false;  // the host sent its disconnect request (type 17)
  bool sentOwnChallenge_ = false;
  bool weAreAuthorized_ = false;
  bool remoteIsAuthorized_ = false;
  bool sentSecurityFeatures_ = false;
  bool receivedSecurityFeatures_ = false;
  bool willVerifyPacketsOut_ = false;
  bool willVerifyPacketsIn_ = false;
  bool willUseEncryptionOut_ = false;
  bool willUseEncryptionIn_ = false;
  bool sentActivate_ = false;
  bool passwordOutBoundEmployed_ = false;
  bool passwordInBoundEmployed_ = false;
  bool readyLater_ = false;
  bool sentReady_ = false;
  bool hostWantsSync_ = false;
  bool screenUpdateFinishedLater_ = false;

  // What the host told us.
  int32_t hostWidth_ = 0;
  int32_t hostHeight_ = 0;
  viewerPicture picture_;
  int32_t tilesReceived_ = 0;
  int32_t tilesRefused_ = 0;
  int32_t pictureScale_ = 0;
  int32_t resetsReceived_ = 0;
  bool hostPaused_ = false;
  bool monitorChanged_ = false;
  bool hasPointer_ = false;
  int32_t pointerX_ = 0;
  int32_t pointerY_ = 0;
  std::vector<receivedMessage> received_;
  std::vector<int32_t> acknowledgements_;
  bool acknowledgeTiles_ = true;
  int32_t unacknowledgedTiles_ = 0;

  // Sound and camera.
  bool hostWillPlaySound_ = false;
  bool hostWillPlayVideo_ = false;
  int32_t hostCameraDepth_ = 16;
  std::vector<uint8_t> soundSamples_;
  std::vector<uint8_t> soundMessage_;
  std::vector<uint8_t> receivedSound_;
  int32_t soundMessages_ = 0;
  int32_t lastSoundLevel_ = 0;
  int32_t soundRefused_ = 0;
  std::unique_ptr<cameraFrameDecoder> cameraDecoder_;
  std::unique_ptr<cameraFrameEncoder> cameraEncoder_;
  std::vector<uint32_t> cameraPicture_;
  std::vector<uint32_t> ownCameraPicture_;
  std::vector<uint8_t> cameraMessage_;
  std::vector<uint8_t> sectionScratch_;
  int32_t cameraFrames_ = 0;
  int32_t cameraRefused_ = 0;
  int32_t palmSections_ = 0;
  int32_t palmFrameEnds_ = 0;
  int32_t cameraFramesSent_ = 0;
  int32_t unacknowledgedCamera_ = 0;
  bool acknowledgeCamera_ = true;

  linkPacing pacing_;
  uint32_t lastRoundTripTick_ = 0;
  std::function<bool(uint32_t&)> roundTripSource_;
  std::vector<receivedInstantMessage> instantMessages_;
  int32_t typingNotices_ = 0;
};

}  // namespace pendrel
