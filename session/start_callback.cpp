// The channel-1 handler of the host. It records what arrived for the driver; only the
// protection switches act at once, because the next frame of the same read is already
// checked under them.

#include <cstring>

#include "channels/session_camera.h"
#include "session/protection_wishes.h"
#include "session/share_session.h"

namespace pendrel {

namespace {

// What a viewer may send before it has proven a user and protected its packets; everything
// else waits for that.
bool negotiationType(int32_t type) {
  switch (type) {
    case ackType:
    case passWordChallengeType:
    case passWordResponseType:
    case passWordStatusType:
    case passWordEmployType:
    case securityFeaturesType:
    case activateSecurityFeaturesType:
      return true;
    default:
      return false;
  }
}

}  // namespace

void shareSession::startCallBack(streamInfo* stream, const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  const int32_t type = readStartType(reader);
  if (type == disconnectRequestType) {
    stream->remoteDisconnected = 1;
    return;
  }
  // A refused second viewer's stream stays open until the next close pass; what it says
  // must not reach the running session.
  if (!sameStream(stream)) return;
  // After the fourth wrong response the session only waits for its reset; a response
  // behind it in the same read must not be checked, or the limit would not bound guessing.
  if (state_.resetSessionLater) return;
  if (!viewerTrusted() && !negotiationType(type)) {
    // Once per connection: a peer repeating it must not grow the alert window.
    if (type == viewerReadyType && !state_.hackerAlertShown) {
      state_.hackerAlertShown = true;
      services_.report.alertMessage(hackerAlertText);
    }
    return;
  }

  int32_t value = 0;
  switch (type) {
    case ackType:
      // An acknowledgement for nothing outstanding would lift the channel's pacing.
      if (readAck(reader, value) && value >= 0 && value < streamChannelCount && stream->outstanding[value] > 0)
        aServer_->messageAck(stream, value);
      break;
    case userMessageType:
      if (readUserMessage(reader, state_.receivedUserMessage)) state_.showUserMessageLater = true;
      break;
    case passWordChallengeType:
      // Answered at once when the viewer has already proven a user; else once it has.
      if (readPassWordChallenge(reader, state_.globalLastChallengeR)) {
        state_.answerChallengeLater = true;
        answerViewerChallenge();
      }
      break;
    case passWordResponseType:
      // Checked at once: each response gets its own status, however many arrive in one read.
      if (readPassWordResponse(reader, state_.receivedResponse)) checkRecordedResponse();
      break;
    case passWordStatusType:
      if (readPassWordStatus(reader, value) && value != 0) state_.weAreAuthorized = true;
      break;
    case passWordEmployType:
      // Before a user is proven the session password is empty: no key to switch to.
      if (!state_.remoteIsAuthorized || !readPassWordEmploy(reader, value)) break;
      aServer_->setPassWordR(stream, value != 0 ? state_.globalPassWord : "");
      state_.passwordInBoundEmployed = value != 0;
      break;
    case securityFeaturesType:
      handleSecurityFeatures(stream, reader);
      break;
    case activateSecurityFeaturesType:
      // Before the viewer's features there are no negotiated flags to apply.
      if (!state_.receivedSecurityFeatures) break;
      stream->verifyPacketsIn = state_.willVerifyPacketsIn;
      stream->useEncryptionIn = state_.willUseEncryptionIn;
      break;
    case viewerReadyType:
      if (readViewerReady(reader, state_.readyMessage)) state_.viewerReadyLater = true;
      break;
    case refreshRectangleType:
      // Without a share (set up or about to be, from a ready already read) there is no
      // list to refresh, and a new share starts at full size: such requests are dropped,
      // not kept for a later share.
      if (!engine_->shareExists() && !state_.viewerReadyLater) break;
      if (readRefreshRectangle(reader, state_.refreshWanted)) state_.refreshLater = true;
      break;
    case zoomType:
      if (!engine_->shareExists() && !state_.viewerReadyLater) break;
      if (readZoom(reader, state_.zoomWanted)) state_.zoomLater = true;
      break;
    case slowOptimizationType:
      if (!readSlowOptimization(reader, value)) break;
      state_.suggestedMaxOutStanding = value != 0 ? 2 : 0;
      aServer_->setOutStandingAllowed(stream, displayChannel, state_.suggestedMaxOutStanding);
      break;
    case pasteTextType:
      if (readPasteText(reader, state_.clipBoardText)) state_.pasteTextNow = true;
      break;
    case copyRequestType:
      state_.copyTextNow = true;
      break;
    case pauseDisplayType:
      if (!readCharMessage(reader, value)) break;
      state_.pauseDesktopChannel = value;
      engine_->setPause(value);
      state_.pauseEchoLater = true;
      break;
    case willPlaySoundType:
      if (readCharMessage(reader, value)) state_.remoteWillPlaySound = value != 0;
      break;
    case resolutionType:
      if (readResolution(reader, state_.resolutionWanted)) state_.resolutionLater = true;
      break;
    case willPlayVideoType:
      if (readCharMessage(reader, value)) state_.remoteWillPlayVideo = value != 0;
      break;
    case cameraDepthType:
      if (readCharMessage(reader, value)) state_.userCameraBitDepth = value;
      break;
    case sendPointerType:
      if (readCharMessage(reader, value)) engine_->setSendPointer(value != 0 ? 1 : 0);
      break;
    case compressionLevelType:
      if (readCompressionLevel(reader, value)) engine_->setCompressionLevel(value);
      break;
    case screenUpdateFinishedType:
      engine_->screenUpdateFinished();
      break;
    case supportsScreenSyncType:
      if (readCharMessage(reader, value)) engine_->setScreenSync(value != 0 ? 1 : 0);
      break;
    case palmVideoSectionType:
      if (camera_) camera_->handleVideoFrameFromPalm(data, length, reader.offset());
      break;
    case cameraFrameEndType:
      if (camera_) camera_->cameraFrameEnd();
      break;
    default:
      // Types 7 and 15 and every unknown type change nothing.
      break;
  }
}

void shareSession::handleSecurityFeatures(streamInfo* stream, byteReader& reader) {
  securityFeaturesMessage viewer;
  if (!readSecurityFeatures(reader, viewer)) return;
  const securityFeaturesMessage agreed = agreedProtection(hostProtectionWishes(services_.prefs, false), viewer);
  state_.willVerifyPacketsOut = agreed.verifyOut;
  state_.willVerifyPacketsIn = agreed.verifyIn;
  state_.willUseEncryptionOut = agreed.encryptOut;
  state_.willUseEncryptionIn = agreed.encryptIn;
  if (!viewer.willActivate) {
    stream->verifyPacketsOut = state_.willVerifyPacketsOut;
    stream->useEncryptionOut = state_.willUseEncryptionOut;
    stream->verifyPacketsIn = state_.willVerifyPacketsIn;
    stream->useEncryptionIn = state_.willUseEncryptionIn;
  }
  state_.receivedSecurityFeatures = true;
}

}  // namespace pendrel
