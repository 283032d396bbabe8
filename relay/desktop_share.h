#pragma once
// A desktop session served through the rendezvous service's relay: the screen engine of the
// direct session driven by a second owner, on a stream with no socket whose messages travel
// wrapped in service messages addressed to the peer user. It has its own negotiation (the
// viewer's messages arrive on channel 50, ours leave on channel 51) and its own session
// state; the scan, conversion and tile encoding are the direct session's.
//
// Differences from the direct session, all in the engine's sender rules: only depth 8 is
// sent, every call scans, no end-of-pass waiting, the first-frame report, the zoom copy kept
// for every viewer, and no tile while ten relayed display messages wait for the service's
// confirmation. Sections are always 41 rows high, so every tile fits the relay's wrap.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/preferences.h"
#include "foundation/reporting.h"
#include "input/remote_input.h"
#include "platform/frame_buffer.h"
#include "platform/input.h"
#include "platform/ticks.h"
#include "screen/color_tables.h"
#include "screen/screen_engine.h"
#include "session/challenge.h"
#include "stream/stream_server.h"

namespace pendrel {

inline constexpr int relayNegotiationChannelIn = 50;   // the viewer's channel 1
inline constexpr int relayNegotiationChannelOut = 51;  // ours
inline constexpr int32_t relayDisplayAllowance = 10;   // unconfirmed display messages
inline constexpr int32_t relayStreamBufferSize = 200000;

struct desktopShareServices {
  tickClock& clock;
  reporter& report;
  appPreferences& prefs;
  frameBuffer& display;
  inputSink& input;
  // The one account a relayed viewer proves (the relay user of the viewing application).
  std::string relayUserName;
  std::string relayUserPassword;
  // Wraps one message for the peer (the service's object data); 0 sent, -1 refused.
  std::function<int(const std::string& peer, int channel, int32_t length, const void* data)> wrap = nullptr;
  // The relayed display messages not yet confirmed by the service.
  std::function<int32_t()> displayOutstanding = nullptr;
  // The LAN service's poll, run with the share's upkeep.
  std::function<void()> pollLanService = nullptr;
};

class desktopShareClass final : public relayRoute {
 public:
  desktopShareClass(desktopShareServices services, streamServer& server);
  ~desktopShareClass() override;
  desktopShareClass(const desktopShareClass&) = delete;
  desktopShareClass& operator=(const desktopShareClass&) = delete;

  // At most 16 characters of text become the share password.
  void setSharePassword(const char* text);
  void setPeer(const std::string& peer) { peer_ = peer.substr(0, 127); }
  const std::string& peer() const { return peer_; }
  // Describes the display; false for a depth the share cannot send (not 1, 2 or 4 bytes).
  bool fetchScreenDirectInfo();
  // Makes the socketless stream and sends the challenge through the relay.
  void simulateConnection();

  // A relayed message for this share, by its relayed channel (50, 2 or 3).
  void deliver(int channel, const uint8_t* data, int32_t length);
  // The share's periodic work.
  void maintainShare();
  void releaseShare();

  streamInfo* stream() const { return stream_; }
  bool remoteDisconnected() const { return !stream_ || stream_->remoteDisconnected; }
  void markRemoteDisconnected() {
    if (stream_) stream_->remoteDisconnected = 1;
  }
  bool viewingReady() const { return viewingReady_; }
  bool remoteIsAuthorized() const { return remoteIsAuthorized_; }
  const screenEngine& engine() const { return *engine_; }

  // relayRoute: what the stream layer sends on the relayed stream.
  int sendObjectDataToUser(int channel, int32_t length, const void* data) override;

 private:
  void incomingEstablishedG();
  void shareNegotiationCallBack(const uint8_t* data, int32_t length);
  void answerViewerChallenge();
  void checkResponse(const char* response);
  void viewerReady(const uint8_t* data, int32_t length);
  void negotiate();
  int sendOnChannel1(const uint8_t* data, int32_t length);
  void restartAfterRefusals();

  desktopShareServices services_;
  streamServer& server_;
  std::unique_ptr<colorTables> tables_;
  remoteInputState input_;
  std::unique_ptr<screenEngine> engine_;
  interruptFlags flags_;
  streamInfo* stream_ = nullptr;
  std::string peer_;

  char challengeSent_[64] = {};
  std::string desktopUserName_;  // the user the viewer proved, named in our own proof
  std::string viewerChallenge_;  // the viewer's challenge, waiting for its proof
  char sharePassword_[sessionPasswordLength + 1] = {};
  bool viewingReady_ = false, remoteIsAuthorized_ = false, weAreAuthorized_ = false;
  bool passwordOutBoundEmployed_ = false, passwordInBoundEmployed_ = false;
  bool sentSecurityFeatures_ = false, receivedSecurityFeatures_ = false, sentScreenDimensions_ = false;
  bool hackerAlertShown_ = false;
  int32_t passWordAttemptsS_ = 0;
  bool willVerifyPacketsIn_ = true, willVerifyPacketsOut_ = true, willUseEncryptionIn_ = true,
       willUseEncryptionOut_ = true;
  bool maintaining_ = false;
};

}  // namespace pendrel
