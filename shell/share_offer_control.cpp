/*
 * Lends the desktop share to a temporary offer and later puts the earlier state back. An offer
 * remembers whether sharing was on, holds the one-time credentials and restarts listening on the
 * given port; restoring reverses this. The session is fetched again by each call that needs it and
 * may be null.
 */
#include "shell/share_offer_control.h"

#include "platform/frame_buffer.h"
#include "session/share_session.h"

namespace pendrel {

shareOfferControl::shareOfferControl(std::function<shareSession*()> session, frameBuffer& display,
                                     std::function<void()> refreshed)
    : session_(std::move(session)), display_(display), refreshed_(std::move(refreshed)) {}

bool shareOfferControl::offerShare(int port, const oneTimeCredentials& credentials) {
  shareSession* session = session_();
  if (!session) return false;
  // A second offer while one runs keeps what the share was before the first.
  if (!offering_) sharedBefore_ = session->areWeListening();
  // Set before sharing starts, so that offeredUser already answers with the one-time user when the
  // port opens.
  offering_ = true;
  credentials_ = credentials;
  session->stopSharing();
  const bool readable = display_.describe();
  const uint32_t depth = display_.layout().bytesPerPixel;
  // Only pixels of 4, 2 or 1 bytes can be shared. After a failed start offering_ stays true, so
  // restoreShare is still needed to bring the old share back.
  const bool started = readable && (depth == 4 || depth == 2 || depth == 1) && session->startSharingOnPort(port);
  if (refreshed_) refreshed_();
  return started;
}

bool shareOfferControl::connectToViewer(const std::string& address, int port) {
  shareSession* session = session_();
  return session && session->connectToViewer(address.c_str(), port);
}

bool shareOfferControl::connectingToViewer() const {
  shareSession* session = session_();
  return session && session->state().commStream && !session->state().remoteIsAuthorized;
}

bool shareOfferControl::sessionConnected() const {
  // Only a viewer that proved the one-time password counts: a stranger knocking on the port
  // neither takes the offer nor ends it.
  shareSession* session = session_();
  return session && session->areWeConnected() && session->state().remoteIsAuthorized;
}

void shareOfferControl::restoreShare() {
  shareSession* session = session_();
  // Without a session the offer stays marked, so a later call can still restore.
  if (!offering_ || !session) return;
  offering_ = false;
  credentials_ = oneTimeCredentials{};
  session->stopSharing();
  if (sharedBefore_) session->startSharing();
  if (refreshed_) refreshed_();
}

std::optional<userCredentials> shareOfferControl::offeredUser() const {
  if (!offering_) return std::nullopt;
  return userCredentials{credentials_.user, credentials_.password, false, false, true};
}

}  // namespace pendrel
