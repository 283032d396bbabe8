// The viewer's requests that the driver carries out on the tick after they arrived.

#include "session/share_session.h"

namespace pendrel {

void shareSession::setPauseDisplay(bool paused) {
  pauseDisplayChecked_ = paused;
  if (!areWeConnected() || !state_.sentScreenDimensions) return;
  state_.pauseDesktopChannel = paused ? 1 : 0;
  sendUpdateDisplay(paused);
}

void shareSession::applyViewerRequests() {
  if (state_.pauseEchoLater) {
    state_.pauseEchoLater = false;
    pauseDisplayChecked_ = state_.pauseDesktopChannel > 0;
    sendUpdateDisplay(pauseDisplayChecked_);
  }
}

}  // namespace pendrel
