// Peers that have not proven a user: how many may be connected, how long they may stay,
// which addresses must wait after wrong answers, and the alert line of a failed login.

#include <cstdio>

#include "session/share_session.h"

namespace pendrel {

bool shareSession::acceptConnection(const char* address) {
  if (backOff_.holds(address, services_.clock.tickCount())) return false;
  return unprovenConnections() < unprovenConnectionLimit;
}

int32_t shareSession::unprovenConnections() const {
  if (!aServer_) return 0;
  const bool viewerProven = state_.commStream && state_.remoteIsAuthorized;
  return aServer_->streamCount() - (viewerProven ? 1 : 0);
}

void shareSession::closeUnprovenPeers() {
  if (!aServer_) return;
  const uint32_t now = services_.clock.tickCount();
  for (streamInfo* stream : aServer_->allStreams()) {
    if (stream == state_.commStream && state_.remoteIsAuthorized) continue;
    if (now - stream->openedAtTick <= unprovenDeadline) continue;
    if (stream != state_.commStream) {
      aServer_->disconnectNCloseEndpoint(stream);
      continue;
    }
    // The viewer's slot: the session ends as after four wrong passwords, and the address
    // waits as it would after them.
    if (state_.resetSessionLater) continue;
    if (stream->peerAddress[0]) backOff_.recordFailures(stream->peerAddress, now, wrongPassWordLimit);
    reportFailedLogin(nullptr, deadlineNote);
    state_.resetSessionLater = true;
  }
}

void shareSession::reportFailedLogin(const char* userName, const char* note) {
  if (state_.failedLoginReported) return;
  state_.failedLoginReported = true;
  const char* address = state_.commStream && state_.commStream->peerAddress[0] ? state_.commStream->peerAddress
                                                                               : "an unknown address";
  char text[400];
  if (userName)
    std::snprintf(text, sizeof text, failedUserLoginFormat, userName, address, timeText().c_str(), note);
  else
    std::snprintf(text, sizeof text, failedLoginFormat, address, timeText().c_str(), note);
  services_.report.alertMessage(text);
}

}  // namespace pendrel
