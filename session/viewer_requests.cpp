// The viewer's requests that the driver carries out on the tick after they arrived.

#include "session/share_session.h"

namespace pendrel {

void shareSession::setPauseDisplay(bool paused) {
  pauseDisplayChecked_ = paused;
  if (!areWeConnected() || !state_.sentScreenDimensions) return;
  state_.pauseDesktopChannel = paused ? 1 : 0;
  engine_->setPause(state_.pauseDesktopChannel);
  sendUpdateDisplay(paused);
}

void shareSession::setLocalMousePriority(bool on) {
  input_.localHasMousePriority = on;
  // Unknown again: the next check takes it as long ago, so the viewer's mouse is free at once.
  if (!on) input_.lastMouseMoveLocalTime = -1;
}

void shareSession::applyViewerRequests() {
  if (state_.pauseEchoLater) {
    state_.pauseEchoLater = false;
    pauseDisplayChecked_ = state_.pauseDesktopChannel > 0;
    // The echo carries the value the viewer sent, whatever it was.
    uint8_t message[8];
    sendStart(message, packCharMessage(message, pauseDisplayType, state_.pauseDesktopChannel));
  }
  startShareIfReady();
  // The other requests act on the running share; before it exists they wait for it.
  if (!engine_->shareExists()) return;
  if (state_.resolutionLater) {
    state_.resolutionLater = false;
    state_.viewerResolution = state_.resolutionWanted.bits;
    state_.viewerWantsGrey = state_.resolutionWanted.grey != 0;
    engine_->resolutionRequest(state_.resolutionWanted.bits, state_.resolutionWanted.grey);
  }
  if (state_.zoomLater) {
    state_.zoomLater = false;
    engine_->zoomRequest(state_.zoomWanted);
  }
  if (state_.refreshLater) {
    state_.refreshLater = false;
    const refreshRectangleMessage& area = state_.refreshWanted;
    engine_->setPriorityRegion(static_cast<int16_t>(area.x), static_cast<int16_t>(area.y),
                               static_cast<int16_t>(area.width), static_cast<int16_t>(area.height));
  }
}

void shareSession::setUpShare() {
  streamInfo* stream = state_.commStream;
  if (!aServer_ || !stream) return;
  const viewerReadyMessage& ready = state_.readyMessage;
  state_.suggestedMaxOutStanding = ready.maxOutstanding;
  const int32_t kind = machineKindOf(ready.machineType);
  if (kind > 0) state_.connectedMachineType = kind;
  engine_->setMachineType(state_.connectedMachineType);
  engine_->attachStream(aServer_.get(), stream, &flags_);
  viewerReadyWishes wishes;
  wishes.width = ready.width;
  wishes.height = ready.height;
  wishes.resolution = ready.resolution;
  wishes.smallSections = ready.hasSmallSections && ready.smallSections == 1;
  if (!engine_->viewerReady(wishes)) return;
  state_.shareWidth = engine_->shareWidthNow();
  state_.shareHeight = engine_->shareHeightNow();
  if (state_.connectedMachineType == machinePalm) aServer_->setOutStandingAllowed(stream, fileChannel, 0);
  aServer_->setOutStandingAllowed(stream, displayChannel, state_.suggestedMaxOutStanding);
  state_.viewingReady = true;
}

void shareSession::sendScreen() { engine_->sendScreenDirect(); }

}  // namespace pendrel
