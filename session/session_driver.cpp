// callThisFunction, the session driver: one tick of the 10 ms timer, in a fixed order.

#include <cstdio>

#include "session/share_session.h"

namespace pendrel {

namespace {

struct busyScope {
  explicit busyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~busyScope() { busy_ = false; }
  bool& busy_;
};

}  // namespace

void shareSession::callThisFunction() {
  if (driverBusy_ || flags_.insideInterrupt) return;
  busyScope busy(driverBusy_);
  ++flags_.freezeForMaintain;

  sendPalmCamera();
  if (relayStep_) relayStep_();
  services_.prefs.updatePreferencesFile();
  if (services_.pollLanService) services_.pollLanService();
  if (rendezvousStep_) rendezvousStep_();
  progressOutgoingConnection();
  maintainSoundWithoutViewer();
  maintainCamera();
  showCameraFrames();
  runCollaborationUpkeep();
  drainAcknowledgements();
  runClipboardFlows();
  answerRecordedMessages();
  negotiate();
  applyViewerRequests();
  reportProtectionFailures();
  closeUnprovenPeers();
  pollServer();
  endFinishedSession();
  maintainScreen();

  --flags_.freezeForMaintain;
  // A connected viewer is served at the viewing period from its first message on: the idle
  // period is for a host that nobody is talking to.
  if (state_.commStream) myDelay_ = viewingTaskDelay;
  if (!interruptEnabled_) {
    setCallBack();
    myDelay_ = idleTaskDelay;
  }
}

void shareSession::runCollaborationUpkeep() {
  for (const auto& upkeep : collaborationUpkeep_) upkeep();
}

void shareSession::reportProtectionFailures() { reportStreamFailures(state_.commStream); }

void shareSession::reportStreamFailures(streamInfo* stream) {
  if (!stream || alertBusy_) return;
  busyScope busy(alertBusy_);
  for (protectionFailure failure : protectionFailureOrder) {
    int32_t& flag = stream->failures.flag(failure);
    if (!flag) continue;
    services_.report.alertMessage(protectionFailureText(failure));
    flag = 0;
  }
}

void shareSession::pollServer() {
  relistenIfDue();
  if (aServer_) aServer_->checkForIncomingConnection();
  if (aServer_) aServer_->checkAllStreamsForDataNegotiation();
  if (aServer_) aServer_->checkAllStreamsNeedToClose();
  if (aServer_) aServer_->checkAllStreamsDisconnect();
  if (aServer_) aServer_->checkAllStreamsHeartBeat();
}

void shareSession::endFinishedSession() {
  if (state_.resetSessionLater) {
    resetSession();
    return;
  }
  if (!state_.commStream || !state_.commStream->remoteDisconnected) return;
  resetSession();
  char text[160];
  std::snprintf(text, sizeof text, remoteDisconnectedFormat, timeText().c_str());
  services_.report.alertMessage(text);
}

void shareSession::maintainScreen() {
  if (state_.commStream) engine_->pollDisplayChange();
  if (interruptEnabled_) {
    maintainServer();
    if (state_.viewingReady && state_.commStream) sendScreen();
  }
  if (!state_.viewingReady && aServer_) maintainServer();
}

// The stream server's socket pass, for the driver and the timer task alike. A ready message it
// read starts the share at once, as if the handler had set it up: waiting for the next tick
// would hold the first picture back 50 ms.
void shareSession::maintainServer() {
  if (!aServer_) return;
  aServer_->maintain();
  startShareIfReady();
}

void shareSession::startShareIfReady() {
  if (!state_.viewerReadyLater) return;
  state_.viewerReadyLater = false;
  setUpShare();
}

}  // namespace pendrel
