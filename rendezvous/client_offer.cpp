// A session offered to a friend: a direct offer with one-time credentials on the Direct
// Connect Port, a reverse connection out to the friend when the service asks for it, and the
// relay request when that fails as well. The user's own share users and port come back when
// the offered session ends or fails.

#include "rendezvous/rendezvous_client.h"

namespace pendrel {

void rendezvousClient::startDirectConnectViewToShare(const std::string& peer) {
  if (!services_.share) return;
  oneTimeCredentials credentials{oneTimeLetters(), oneTimeLetters()};
  if (credentials.user.empty() || credentials.password.empty()) {
    services_.report.alertMessage("No one-time password could be made for \"" + peer + "\"; nothing was offered.");
    return;
  }
  const int32_t port = reversePort();
  if (!services_.share->offerShare(port, credentials)) {
    services_.share->restoreShare();
    offer_ = offerRecord{};
    return;
  }
  offer_ = offerRecord{};
  offer_.state = offerState::direct;
  offer_.peer = peer.substr(0, 127);
  lastOfferPeer_ = offer_.peer;
  sendTryConnectingToShare(offer_.peer, port, credentials);
}

void rendezvousClient::connectShareToView(const std::string& peer, int32_t port, const std::string& address) {
  if (!services_.share || offer_.state != offerState::direct || peer != offer_.peer) return;
  services_.report.alertMessage("Port " + std::to_string(reversePort()) + " is not forwarded.  Connecting to Viewer.");
  if (port <= 0 || port > 65535 || !services_.share->connectToViewer(address, port)) {
    reverseFailed();
    return;
  }
  offer_.state = offerState::reverse;
  offer_.reverseStarted = services_.clock.tickCount();
}

void rendezvousClient::reverseFailed() {
  services_.report.alertMessage("Could not do a reverse connect.  Connecting through Farreach Service.\n");
  const std::string peer = offer_.peer;
  endOffer();
  sendFailedTwoWayPortAttempts(peer);
}

void rendezvousClient::maintainOffer() {
  if (!services_.share || offer_.state == offerState::none) return;
  const bool connectedNow = services_.share->sessionConnected();
  switch (offer_.state) {
    case offerState::direct:
      if (connectedNow) offer_.state = offerState::connected;
      break;
    case offerState::reverse:
      if (connectedNow) {
        offer_.state = offerState::connected;
      } else if (services_.clock.tickCount() - offer_.reverseStarted > reverseConnectWait) {
        reverseFailed();
      } else if (!services_.share->connectingToViewer()) {
        reverseFailed();
      }
      break;
    case offerState::connected:
      if (!connectedNow) endOffer();
      break;
    case offerState::none:
      break;
  }
}

void rendezvousClient::endOffer() {
  offer_ = offerRecord{};
  connectedByAllowedFriend_ = false;
  if (services_.share) services_.share->restoreShare();
}

void rendezvousClient::relayRequested(const std::string& peer) {
  // Only the peer of the session this program offered; the start waits for the tick.
  if (peer != lastOfferPeer_) return;
  relayPeer_ = peer;
  later_.relayShareStart = peer;
}

}  // namespace pendrel
