// The viewer's channel-1 handling and its side of the negotiation: the same steps as the
// host's, in the same order, with the viewer's wishes.

#include <cstring>

#include "tools/viewer/viewer_session.h"

namespace pendrel {

// Turns the host's channel-1 messages into session state and runs the handshake from that state.
// The callback runs while the stream is being read, so for most steps it only records values or
// sets a flag ending in Later_; negotiate(), called from poll(), acts on those flags and sends.
// The order is: answer the challenge and send our own, check the host's proof, exchange protection
// wishes once both sides are authorized, switch outbound protection, employ the password, then
// report ready. The sent flags keep a step from being repeated on the next poll.
void viewerSession::startCallBack(const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  const int32_t type = readStartType(reader);
  // Stored before its body is parsed, so received() also shows unknown types and messages whose
  // body turns out unreadable.
  received_.push_back({type, length, std::vector<uint8_t>(data, data + length)});
  int32_t value = 0;
  switch (type) {
    case ackType:
      // The value becomes an index into outstanding, so the range check has to come first.
      if (readAck(reader, value) && value >= 0 && value < streamChannelCount) {
        acknowledgements_.push_back(value);
        // An acknowledgement beyond what is outstanding is still listed above, but it does not
        // reach the server's count.
        if (stream_ && stream_->outstanding[value] > 0) server_->messageAck(stream_, value);
      }
      break;
    case userMessageType: {
      userMessageText message;
      if (!readUserMessage(reader, message)) break;
      // Asking again for a fresh challenge can reach the host before it has let go of the
      // connection we just left: it then turns us away as a second viewer. Ask once more.
      if (freshChallengeReconnects_ > 0 && !weAreAuthorized_ &&
          std::strcmp(message.text, secondViewerRefusalText) == 0) {
        // poll() acts on this after the read. Breaking here keeps the refusal from the userMessage
        // event.
        retryRefusedReconnect_ = true;
        break;
      }
      if (events_.userMessage) events_.userMessage(message.text, message.flag);
      break;
    }
    case passWordChallengeType:
      // Not answered here: negotiate() first decides whether the password can prove itself against
      // this challenge or a new connection is needed.
      if (readPassWordChallenge(reader, hostChallenge_)) answerChallengeLater_ = true;
      break;
    case passWordResponseType: {
      char response[sessionStringCapacity];
      if (readPassWordResponse(reader, response)) checkHostResponse(response);
      break;
    }
    case passWordStatusType:
      if (!readPassWordStatus(reader, value)) break;
      // A zero status is reported through the event but does not withdraw an acceptance already
      // given.
      if (value != 0) weAreAuthorized_ = true;
      if (events_.passWordStatus) events_.passWordStatus(value != 0);
      break;
    case passWordEmployType:
      if (!readPassWordEmploy(reader, value) || !stream_) break;
      // Takes effect within the callback, because frames behind this one may already follow the
      // new setting.
      server_->setPassWordR(stream_, value != 0 ? passWord_ : "");
      passwordInBoundEmployed_ = value != 0;
      break;
    case securityFeaturesType:
      handleSecurityFeatures(reader);
      break;
    case activateSecurityFeaturesType:
      if (!stream_) break;
      // The activation message marks the point where the host's frames change, so only the inbound
      // flags switch here. The outbound ones switch in negotiate().
      stream_->verifyPacketsIn = willVerifyPacketsIn_;
      stream_->useEncryptionIn = willUseEncryptionIn_;
      break;
    case screenDimensionsType: {
      screenDimensionsMessage dimensions;
      if (!readScreenDimensions(reader, dimensions)) break;
      hostWidth_ = dimensions.width;
      hostHeight_ = dimensions.height;
      // Ready has to wait until our password is employed, which may be several polls away. A
      // repeated dimensions message sends no second ready, since sentReady_ blocks it.
      readyLater_ = true;
      break;
    }
    case disconnectRequestType:
      // Chooses the wording of the end reason. poll() ends the session, unless a refused reconnect
      // is to be tried again.
      hostEndedSession_ = true;
      if (stream_) stream_->remoteDisconnected = 1;
      break;
    case copiedTextType: {
      char text[copiedTextLimit + 1];
      if (readCopiedText(reader, text) && events_.copiedText) events_.copiedText(text);
      break;
    }
    case pauseDisplayType:
      if (readCharMessage(reader, value)) hostPaused_ = value != 0;
      break;
    case pointerPositionType: {
      pointerPositionMessage position;
      if (!readPointerPosition(reader, position)) break;
      hasPointer_ = true;
      pointerX_ = position.x;
      pointerY_ = position.y;
      break;
    }
    case supportsScreenSyncType:
      if (readCharMessage(reader, value)) hostWantsSync_ = value != 0;
      break;
    case screenRefreshEndType:
      // Answered from negotiate(); several of these within one read lead to a single reply.
      screenUpdateFinishedLater_ = true;
      break;
    case monitorSettingChangedType:
      monitorChanged_ = true;
      break;
    case willPlaySoundType:
      if (readCharMessage(reader, value)) hostWillPlaySound_ = value != 0;
      break;
    case willPlayVideoType:
      if (readCharMessage(reader, value)) hostWillPlayVideo_ = value != 0;
      break;
    case cameraDepthType:
      if (readCharMessage(reader, value)) hostCameraDepth_ = value;
      break;
    case palmVideoSectionType:
      palmSection(data, length, reader.offset());
      break;
    case cameraFrameEndType:
      ++palmFrameEnds_;
      break;
    default:
      break;
  }
}

// Joins both sides' wishes: protection is on in a direction when either side asks for it. Our
// outbound pairs with the host's inbound: with verifyPacketsOut false here and host.verifyIn 1,
// willVerifyPacketsOut_ becomes true.
void viewerSession::handleSecurityFeatures(byteReader& reader) {
  securityFeaturesMessage host;
  if (!readSecurityFeatures(reader, host)) return;
  willVerifyPacketsOut_ = wishes_.verifyPacketsOut || host.verifyIn >= 1;
  willVerifyPacketsIn_ = wishes_.verifyPacketsIn || host.verifyOut >= 1;
  willUseEncryptionOut_ = wishes_.useEncryptionOut || host.encryptIn >= 1;
  willUseEncryptionIn_ = wishes_.useEncryptionIn || host.encryptOut >= 1;
  // A host that will not send an activation message gives no later point to switch at, so all four
  // flags change now.
  if (!host.willActivate && stream_) {
    stream_->verifyPacketsOut = willVerifyPacketsOut_;
    stream_->useEncryptionOut = willUseEncryptionOut_;
    stream_->verifyPacketsIn = willVerifyPacketsIn_;
    stream_->useEncryptionIn = willUseEncryptionIn_;
  }
  receivedSecurityFeatures_ = true;
}

void viewerSession::checkHostResponse(const char* response) {
  // The list holds one entry, so index 0 is the only result that means a match.
  const userCredentials self{user_, passWord_, false, false};
  // The host's proof counts by the rule the host applies to ours.
  const bool proven = checkResponseMD5(response, ownChallenge_, {&self, 1}).index == 0;
  uint8_t message[8];
  // The verdict must go out before end(), which clears stream_; a send after that returns -1.
  sendStart(message, packPassWordStatus(message, proven));
  if (!proven) {
    end("the host could not prove the password");
    return;
  }
  remoteIsAuthorized_ = true;
}

void viewerSession::answerChallenge() {
  uint8_t digest[16];
  passWordResponseDigest(hostChallenge_, user_, passWord_, digest);
  uint8_t message[sessionMessageCapacity];
  sendStart(message, packPassWordResponse(message, digest));
  // After answerAgain() only the new digest goes out. ownChallenge_ stays as it is, because the
  // host's response is checked against it.
  if (sentOwnChallenge_) return;
  // Our own challenge is chosen so the host's proof travels whole.
  const userCredentials self{user_, passWord_, false, false};
  uniqueChallenge(ownChallenge_, sizeof ownChallenge_, clock_, self);
  sendStart(message, packPassWordChallenge(message, ownChallenge_));
  sentOwnChallenge_ = true;
}

// Runs on each poll and takes every step whose conditions hold, so one call may take several and a
// step that is not due is simply looked at again next time.
void viewerSession::negotiate() {
  if (!stream_ || !stream_->connected) return;
  if (phase_ == viewerPhase::connecting) phase_ = viewerPhase::proving;
  if (answerChallengeLater_) {
    const userCredentials self{user_, passWord_, false, false};
    // When no reconnect is possible (no host to dial, or the limit reached), the answer goes out
    // anyway and the host's verdict decides.
    if (!userProvable(hostChallenge_, self) && reconnectForFreshChallenge()) return;
    answerChallengeLater_ = false;
    answerChallenge();
  }
  if (weAreAuthorized_ && remoteIsAuthorized_ && !sentSecurityFeatures_) {
    securityFeaturesMessage features{wishes_.verifyPacketsOut, wishes_.verifyPacketsIn,
                                     wishes_.useEncryptionOut, wishes_.useEncryptionIn,
                                     !wishes_.fiveByteFeatures};
    uint8_t message[8];
    sendStart(message, packSecurityFeatures(message, features));
    sentSecurityFeatures_ = true;
    phase_ = viewerPhase::negotiating;
    // Without an activation message the host switches its outbound flags when it reads
    // ours; until the host's own type 34 we accept whatever protection its frames carry.
    if (wishes_.fiveByteFeatures) stream_->verifyPacketsIn = stream_->useEncryptionIn = 0;
  }
  // Nothing may be left waiting to go out when outbound protection or the password changes, so
  // that the change falls between frames.
  auto outputIdle = [this] {
    return stream_->pendingSendBytes == 0 && stream_->backFill == stream_->backReadOffset;
  };
  if (sentSecurityFeatures_ && receivedSecurityFeatures_ && !passwordOutBoundEmployed_) {
    uint8_t message[8];
    if (!sentActivate_ && outputIdle()) {
      // Sent before the flags change, so the message itself still travels under the old protection
      // and the frames after it under the new.
      if (!wishes_.fiveByteFeatures) sendStart(message, packBareMessage(message, activateSecurityFeaturesType));
      stream_->verifyPacketsOut = willVerifyPacketsOut_;
      stream_->useEncryptionOut = willUseEncryptionOut_;
      sentActivate_ = true;
    }
    // Asked again because the activation message may still be queued; then the password waits for
    // a later poll. The employ message goes out before setPassWordS, so the host can read it
    // without the password.
    if (sentActivate_ && outputIdle()) {
      sendStart(message, packPassWordEmploy(message, true));
      server_->setPassWordS(stream_, passWord_);
      passwordOutBoundEmployed_ = true;
    }
  }
  if (readyLater_ && passwordOutBoundEmployed_ && !sentReady_) sendReady();
  if (unacknowledgedCamera_ > 0 && acknowledgeCamera_) acknowledgeHeldCamera();
  if (screenUpdateFinishedLater_) {
    screenUpdateFinishedLater_ = false;
    uint8_t message[8];
    sendStart(message, packBareMessage(message, screenUpdateFinishedType));
  }
}

void viewerSession::sendReady() {
  viewerReadyMessage ready;
  ready.width = wishes_.width;
  ready.height = wishes_.height;
  ready.resolution = wishes_.resolution;
  // Zero asks for no limit; fitAllowanceToLink() then adjusts to the link once the phase is ready.
  ready.maxOutstanding = wishes_.fitAllowanceToLink ? 0 : wishes_.maxOutstanding;
  std::strncpy(ready.machineType, wishes_.machineType.c_str(), sizeof ready.machineType - 1);
  ready.hasSmallSections = wishes_.smallSections;
  ready.smallSections = wishes_.smallSections ? 1 : 0;
  uint8_t message[sessionMessageCapacity];
  sendStart(message, packViewerReady(message, ready));
  if (wishes_.compressionLevel >= 0) sendCompressionLevel(wishes_.compressionLevel);
  if (wishes_.sendPointer) sendPointerWish(true);
  sentReady_ = true;
  readyLater_ = false;
  phase_ = viewerPhase::ready;
}

}  // namespace pendrel
