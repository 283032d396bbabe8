/*
 * Runs one screen share over a stream without a socket: outgoing messages leave through
 * services_.wrap and incoming ones enter at deliver(). The session is a set of flags. Incoming
 * negotiation messages set them, and the periodic maintainShare() reads them, sends the next
 * negotiation step and lets the engine send the picture. Both sides prove a password, exchange
 * protection wishes and switch protection on before the screen size goes out. simulateConnection()
 * has to come first, since deliver() and maintainShare() do nothing without a stream.
 */
#include "relay/desktop_share.h"

#include <cstring>

#include "foundation/byte_reader.h"
#include "session/protection_wishes.h"
#include "session/session_messages.h"
#include "session/share_state.h"

namespace pendrel {

namespace {

constexpr const char* relayedMachineText = "MAC9";
constexpr const char* hackerText =
    "It appears the connection to this computer has been taken over by a hacker.\n \t\t\t\tPlease quit Pendrel and "
    "try launching it again.";
// Compared after the count goes up: refusals 1 to 3 leave the same challenge standing, and the 4th
// starts the session again.
constexpr int32_t refusalsBeforeRestart = 4;

struct busyScope {
  explicit busyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~busyScope() { busy_ = false; }
  bool& busy_;
};

}  // namespace

// The parameter is moved into services_ first, so the later initialisers read services_. The
// engine is given tables_ and input_, which are declared before engine_ in the class and so are
// built before it and destroyed after it; keep that order.
desktopShareClass::desktopShareClass(desktopShareServices services, streamServer& server)
    : services_(std::move(services)),
      server_(server),
      tables_(colorTables::create()),
      input_(services_.input, services_.clock),
      engine_(std::make_unique<screenEngine>(services_.display, *tables_, services_.report, input_)) {
  senderRules rules;
  rules.restBetweenPasses = false;
  rules.eightBitOnly = true;
  rules.screenSync = false;
  rules.firstFrameReport = true;
  rules.zoomCopyForEveryViewer = true;
  rules.pointerFlowChannel = relayNegotiationChannelIn;
  // Evaluated at call time, so it follows the live count. With an allowance of 10, a count of 10
  // still passes and 11 does not; without a counter it holds nothing back.
  rules.relayAllows = [this] {
    return !services_.displayOutstanding || services_.displayOutstanding() <= relayDisplayAllowance;
  };
  engine_->setSenderRules(std::move(rules));
}

// The engine releases the share before its stream is closed. server_ is a reference, so the server
// must still exist here.
desktopShareClass::~desktopShareClass() {
  releaseShare();
  if (stream_) server_.closeEndpoint(stream_);
}

void desktopShareClass::setSharePassword(const char* text) { sessionPassWord(text ? text : "", sharePassword_); }

bool desktopShareClass::fetchScreenDirectInfo() {
  if (!engine_->fetchScreenDirectInfo()) return false;
  const uint32_t depth = services_.display.layout().bytesPerPixel;
  return depth == 1 || depth == 2 || depth == 4;
}

void desktopShareClass::simulateConnection() {
  stream_ = server_.makeRelayedStream("communication", relayStreamBufferSize, relayStreamBufferSize, this);
  stream_->lastReceiveTick = stream_->lastSendTick = services_.clock.tickCount();
  incomingEstablishedG();
}

// Runs at the first start and again from restartAfterRefusals(), on the same stream_. A viewer
// challenge left from the earlier round is dropped, so it is not answered in the new one.
void desktopShareClass::incomingEstablishedG() {
  engine_->attachStream(&server_, stream_, &flags_);
  // The one account this share accepts is the relay user, whose password both applications
  // know: the challenge is one that user's digest can answer in full, so a relayed viewer
  // never meets a challenge it cannot prove (it has no fresh connection to ask again on).
  const userCredentials relayUser{services_.relayUserName, services_.relayUserPassword, false, false};
  uniqueChallenge(challengeSent_, sizeof challengeSent_, services_.clock, relayUser);
  desktopUserName_ = services_.relayUserName;
  viewerChallenge_.clear();
  uint8_t message[sessionStringCapacity + 8];
  sendOnChannel1(message, packPassWordChallenge(message, challengeSent_));
}

int desktopShareClass::sendObjectDataToUser(int channel, int32_t length, const void* data) {
  if (!services_.wrap) return -1;
  return services_.wrap(peer_, channel, length, data);
}

int desktopShareClass::sendOnChannel1(const uint8_t* data, int32_t length) {
  if (!stream_ || length <= 0) return -1;
  // A count and not a flag, because the calls nest: from negotiate() inside maintainShare() it
  // goes from 1 to 2 and back to 1, so the outer freeze still holds after the send.
  ++flags_.freezeForMaintain;
  const int sent = server_.sendMessageG(stream_, 1, length, data);
  --flags_.freezeForMaintain;
  return sent;
}

void desktopShareClass::deliver(int channel, const uint8_t* data, int32_t length) {
  if (!stream_ || length < 0) return;
  // Input acts on this computer only once the viewer has proven a user.
  const bool trusted = remoteIsAuthorized_ && passwordInBoundEmployed_;
  switch (channel) {
    // Negotiation passes without that proof, because the proof itself travels on this channel.
    case relayNegotiationChannelIn: return shareNegotiationCallBack(data, length);
    case 2:
      if (trusted) input_.pointerCallBack(data, length);
      return;
    case 3:
      if (trusted) input_.keyCallBack(data, length);
      return;
    default: return;
  }
}

void desktopShareClass::shareNegotiationCallBack(const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  const int32_t type = readStartType(reader);
  int32_t value = 0;
  char text[challengeCapacity] = {};
  switch (type) {
    case userMessageType: {
      userMessageText message;
      if (readUserMessage(reader, message)) services_.report.alertMessage(message.text);
      return;
    }
    case passWordChallengeType:
      // Answered once the viewer has proven the relay user, with that user's password.
      if (!readPassWordChallenge(reader, text)) return;
      // The challenge may come before the viewer's own proof. It then waits here until
      // checkResponse() has accepted that proof; a newer challenge replaces it.
      viewerChallenge_ = text;
      if (remoteIsAuthorized_) answerViewerChallenge();
      return;
    case passWordResponseType:
      if (readPassWordResponse(reader, text)) checkResponse(text);
      return;
    case passWordStatusType:
      if (readPassWordStatus(reader, value) && value != 0) weAreAuthorized_ = true;
      return;
    case passWordEmployType:
      if (!remoteIsAuthorized_ || !readPassWordEmploy(reader, value)) return;
      // The viewer can also send 0, after which deliver() drops pointer and key input again.
      passwordInBoundEmployed_ = value != 0;
      return;
    case securityFeaturesType: {
      securityFeaturesMessage viewer;
      if (!remoteIsAuthorized_ || !readSecurityFeatures(reader, viewer)) return;
      const securityFeaturesMessage agreed = agreedProtection(hostProtectionWishes(services_.prefs, true), viewer);
      willVerifyPacketsOut_ = agreed.verifyOut;
      willVerifyPacketsIn_ = agreed.verifyIn;
      willUseEncryptionOut_ = agreed.encryptOut;
      willUseEncryptionIn_ = agreed.encryptIn;
      receivedSecurityFeatures_ = true;
      return;
    }
    case activateSecurityFeaturesType:
      return;  // the relayed stream builds no frames of its own to protect
    case viewerReadyType:
      return viewerReady(data, length);
    case refreshRectangleType: {
      refreshRectangleMessage area;
      if (engine_->shareExists() && readRefreshRectangle(reader, area))
        engine_->setPriorityRegion(static_cast<int16_t>(area.x), static_cast<int16_t>(area.y),
                                   static_cast<int16_t>(area.width), static_cast<int16_t>(area.height));
      return;
    }
    case zoomType:
      if (engine_->shareExists() && readZoom(reader, value)) engine_->zoomRequest(value);
      return;
    case resolutionType: {
      resolutionMessage request;
      if (engine_->shareExists() && readResolution(reader, request)) engine_->resolutionRequest(request.bits, request.grey);
      return;
    }
    case disconnectRequestType:
      // Just a mark: this runs inside the share's own code, so the owner removes the object later,
      // in its periodic pass.
      stream_->remoteDisconnected = 1;
      return;
    case sendPointerType:
      if (readCharMessage(reader, value)) engine_->setSendPointer(value != 0 ? 1 : 0);
      return;
    default:
      return;  // acknowledgements, pause, compression and screen synchronisation change nothing here
  }
}

// Answers a challenge at most once: the text is cleared as soon as the digest is made, and an
// empty text means nothing is waiting. By now checkResponse() has put the proven password in
// sharePassword_, which goes into the digest.
void desktopShareClass::answerViewerChallenge() {
  if (viewerChallenge_.empty()) return;
  uint8_t digest[16];
  passWordResponseDigest(viewerChallenge_, desktopUserName_, sharePassword_, digest);
  viewerChallenge_.clear();
  uint8_t message[64];
  sendOnChannel1(message, packPassWordResponse(message, digest));
}

void desktopShareClass::checkResponse(const char* response) {
  const userCredentials relayUser[] = {{services_.relayUserName, services_.relayUserPassword, false, false}};
  const responseMatch match = checkResponseMD5(response, challengeSent_, relayUser);
  uint8_t message[16];
  if (match.index < 0) {
    sendOnChannel1(message, packPassWordStatus(message, false));
    // The refusal is sent before this test, so it leaves ahead of the new challenge that a restart
    // sends.
    if (++passWordAttemptsS_ >= refusalsBeforeRestart) restartAfterRefusals();
    return;
  }
  std::memcpy(sharePassword_, match.passWord, sizeof sharePassword_);
  desktopUserName_ = services_.relayUserName;
  sendOnChannel1(message, packPassWordStatus(message, true));
  // Set even when no viewer challenge has come yet. The next call then does nothing, and the
  // challenge is answered on arrival.
  remoteIsAuthorized_ = true;
  answerViewerChallenge();
}

// Four refused answers end what this peer may try on the stream: the session starts again
// from a fresh challenge.
void desktopShareClass::restartAfterRefusals() {
  releaseShare();
  remoteIsAuthorized_ = weAreAuthorized_ = false;
  passwordInBoundEmployed_ = passwordOutBoundEmployed_ = false;
  sentSecurityFeatures_ = receivedSecurityFeatures_ = sentScreenDimensions_ = false;
  passWordAttemptsS_ = 0;
  incomingEstablishedG();
}

void desktopShareClass::viewerReady(const uint8_t* data, int32_t length) {
  // This flag can become true only after the viewer's proof, so it stands for both. The alert is
  // shown once per share object; later messages that come too early are dropped silently.
  if (!passwordInBoundEmployed_) {
    if (!hackerAlertShown_) services_.report.alertMessage(hackerText);
    hackerAlertShown_ = true;
    return;
  }
  byteReader reader(data, length);
  // The new reader starts at the first byte again, so the type must be read past before the body.
  readStartType(reader);
  viewerReadyMessage ready;
  if (!readViewerReady(reader, ready)) return;
  const int32_t kind = machineKindOf(ready.machineType);
  if (kind > 0) engine_->setMachineType(kind);
  viewerReadyWishes wishes;
  wishes.width = ready.width;
  wishes.height = ready.height;
  wishes.resolution = 8;
  // 41-row sections: a tile of them always fits the relay's 21000-byte wrap.
  wishes.smallSections = true;
  if (!engine_->viewerReady(wishes)) return;
  server_.setOutStandingAllowed(stream_, displayChannel, ready.maxOutstanding);
  viewingReady_ = true;
}

// Three steps, each guarded by its own sent flag and tested in order, so one call can take
// several. If the viewer's security features are already here when both proofs are done, the first
// call sends our features, the activation and the employ message together. The screen size also
// waits for the viewer's employ message.
void desktopShareClass::negotiate() {
  uint8_t message[sessionStringCapacity + 16];
  if (remoteIsAuthorized_ && weAreAuthorized_ && !sentSecurityFeatures_) {
    sendOnChannel1(message, packSecurityFeatures(message, hostProtectionWishes(services_.prefs, true)));
    sentSecurityFeatures_ = true;
  }
  if (sentSecurityFeatures_ && receivedSecurityFeatures_ && !passwordOutBoundEmployed_) {
    sendOnChannel1(message, packBareMessage(message, activateSecurityFeaturesType));
    sendOnChannel1(message, packPassWordEmploy(message, true));
    passwordOutBoundEmployed_ = true;
  }
  if (passwordOutBoundEmployed_ && passwordInBoundEmployed_ && !sentScreenDimensions_) {
    engine_->fetchScreenDirectInfo();
    sendOnChannel1(message, packScreenDimensions(message, engine_->shareWidthNow(), engine_->shareHeightNow(),
                                                 relayedMachineText));
    sentScreenDimensions_ = true;
  }
}

void desktopShareClass::maintainShare() {
  // A call that comes back in while the share is being maintained, for instance from the LAN poll,
  // returns at once.
  if (maintaining_ || !stream_) return;
  busyScope busy(maintaining_);
  ++flags_.freezeForMaintain;
  if (viewingReady_) engine_->sendScreenDirect();
  if (services_.pollLanService) services_.pollLanService();
  negotiate();
  --flags_.freezeForMaintain;
}

void desktopShareClass::releaseShare() {
  if (engine_->shareExists()) engine_->releaseShare();
  viewingReady_ = false;
}

}  // namespace pendrel
