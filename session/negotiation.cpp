// The negotiation steps the driver takes on each tick: checking the viewer's proof,
// answering its challenge, exchanging protection wishes, switching flags and keys in the
// order both peers rely on, and announcing the session.

#include <cstdio>
#include <cstring>

#include "session/share_session.h"

namespace pendrel {

bool shareSession::preferenceFlag(const char* name) const {
  return services_.prefs.getPref(name, static_cast<int32_t*>(nullptr)) != 0;
}

void shareSession::answerRecordedMessages() {
  if (state_.showUserMessageLater) {
    state_.showUserMessageLater = false;
    // The connection keeps being served while the message is up.
    --flags_.freezeForMaintain;
    services_.report.modalMessage(state_.receivedUserMessage.text);
    ++flags_.freezeForMaintain;
  }
  // The host proves itself only to a viewer that has proven a user: answering anyone would
  // hand out digests of chosen challenges under a real password.
  answerViewerChallenge();
}

void shareSession::answerViewerChallenge() {
  if (!state_.answerChallengeLater || !state_.remoteIsAuthorized) return;
  state_.answerChallengeLater = false;
  sendPassWordResponseMD5(state_.globalLastChallengeR);
}

void shareSession::checkRecordedResponse() {
  const std::vector<userCredentials> users = services_.users();
  const responseMatch match = checkResponseMD5(state_.receivedResponse, state_.globalLastChallengeS, users);
  const char* address = state_.commStream ? state_.commStream->peerAddress : "";
  if (match.index >= 0) {
    backOff_.forget(address);
    const userCredentials& user = users[static_cast<size_t>(match.index)];
    const std::string name(user.name);
    std::snprintf(state_.desktopUserName, sizeof state_.desktopUserName, "%s", name.c_str());
    if (!user.oneTime) services_.prefs.setPref("desktopusername", name.c_str());
    std::memcpy(state_.globalPassWord, match.passWord, sizeof state_.globalPassWord);
    state_.connectedUserIsAdministrator = user.administrator;
    state_.remoteIsAuthorized = true;
    reportLogin(name);
    sendPassWordStatus(true);
    answerViewerChallenge();  // a challenge that came before the proof
    return;
  }
  state_.remoteIsAuthorized = false;
  if (address[0]) backOff_.recordFailures(address, services_.clock.tickCount());
  if (match.disabledIndex >= 0) {
    const std::string name(users[static_cast<size_t>(match.disabledIndex)].name);
    reportFailedLogin(name.c_str(), disabledUserNote);
  } else {
    reportFailedLogin(nullptr, "");
  }
  sendPassWordStatus(false);
  if (++state_.passWordAttemptsS >= wrongPassWordLimit) state_.resetSessionLater = true;
}

void shareSession::reportLogin(const std::string& name) {
  std::snprintf(state_.connectedUserName, sizeof state_.connectedUserName, "%s", name.c_str());
  char line[2 * sessionStringCapacity + 100];
  std::snprintf(line, sizeof line, viewerConnectedFormat, state_.connectedUserName, state_.viewerAddress,
                timeText().c_str());
  services_.report.eventMessage(line);
}

bool shareSession::outputIdle() const {
  const streamInfo* stream = state_.commStream;
  return stream && stream->pendingSendBytes == 0 && stream->backFill == stream->backReadOffset;
}

void shareSession::negotiate() {
  streamInfo* stream = state_.commStream;
  if (!aServer_ || !stream) return;
  if (state_.weAreAuthorized && state_.remoteIsAuthorized && !state_.sentSecurityFeatures) {
    sendSecurityFeatures();
    state_.sentSecurityFeatures = true;
  }
  // A message framed later than it was handed over takes the flags and key in force when it
  // is framed; so each switch waits until everything before it has been framed.
  if (state_.sentSecurityFeatures && state_.receivedSecurityFeatures && !state_.passwordOutBoundEmployed) {
    if (!state_.sentActivateSecurityFeatures && outputIdle()) {
      sendActivateSecurityFeatures();
      stream->verifyPacketsOut = state_.willVerifyPacketsOut;
      stream->useEncryptionOut = state_.willUseEncryptionOut;
      state_.sentActivateSecurityFeatures = true;
    }
    if (state_.sentActivateSecurityFeatures && outputIdle()) {
      // The first message under the new flags, still under the previous key.
      sendPassWordEmploy(true);
      aServer_->setPassWordS(stream, state_.globalPassWord);
      state_.passwordOutBoundEmployed = true;
    }
  }
  if (state_.passwordOutBoundEmployed && state_.passwordInBoundEmployed && !state_.sentScreenDimensions)
    announceSessionStart();
}

void shareSession::announceSessionStart() {
  sendSupports24BitRes();
  sendSupportsScreenSync(true);
  sendScreenDimensions();
  state_.sentScreenDimensions = true;
  if (pauseDisplayChecked_) {
    state_.pauseDesktopChannel = 1;
    engine_->setPause(1);
    sendUpdateDisplay(true);
  }
  sendWillPlaySound(playSoundFromRemote_);
  sendWillPlayVideo(playVideoFromRemote_);
  sendRemoteCameraDepth(remoteCameraDepth_);
  sendSupportsFileManager();
  sendSupportsFileManagerPalm();
  sendSupportsPalmVideo();
  sendSupportsPalmVideo2();
  for (const auto& action : sessionStartActions_) action();
  input_.localHasMousePriority = preferenceFlag("localhasmousepriority");
  input_.touchMouse();
  // The viewer answers with its ready message; meanwhile the change hints start watching.
  engine_->watchHintsAhead();
}

}  // namespace pendrel
