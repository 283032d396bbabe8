// Invitations and requests for control between users, and the choice of connection method
// for the session that follows: the viewer connects directly; when it reports failure, or
// does not report in time, the sharer connects out to the viewer; when that fails too, the
// session goes through the relay.

#include <algorithm>
#include <cstring>

#include "tools/corvane-server/corvane_service.h"

namespace pendrel {

sessionOffer* corvaneService::findOffer(const std::string& sharer, const std::string& viewer) {
  for (auto& offer : offers_)
    if (nameKey(offer->sharer) == nameKey(sharer) && nameKey(offer->viewer) == nameKey(viewer)) return offer.get();
  return nullptr;
}

sessionOffer& corvaneService::offerFor(const std::string& sharer, const std::string& viewer) {
  if (sessionOffer* known = findOffer(sharer, viewer)) return *known;
  offers_.push_back(std::make_unique<sessionOffer>());
  offers_.back()->sharer = sharer;
  offers_.back()->viewer = viewer;
  return *offers_.back();
}

void corvaneService::dropOffer(const sessionOffer* offer) {
  offers_.erase(std::remove_if(offers_.begin(), offers_.end(), [offer](const auto& at) { return at.get() == offer; }),
                offers_.end());
}

void corvaneService::dropOffersOf(const std::string& account) {
  const std::string key = nameKey(account);
  offers_.erase(std::remove_if(offers_.begin(), offers_.end(),
                               [&key](const auto& at) {
                                 return nameKey(at->sharer) == key || nameKey(at->viewer) == key;
                               }),
                offers_.end());
}

// The sharer invites a friend to view its desktop.
void corvaneService::invite(serviceClient& client, const char* name) {
  serviceClient* invited = onlineClient(name);
  if (!invited || invited == &client) return sendText(client, "The user \"" + std::string(name) + "\" is not online.");
  sessionOffer& offer = offerFor(client.account, invited->account);
  offer.invited = true;
  const int32_t length = packInviteControlDesktopDelivery(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                                          client.account.c_str());
  send(*invited, outBuffer_.data(), length);
}

// Only an answer to an invitation that was made is passed on; an acceptance makes the
// pair ready for the sharer's offer (245).
void corvaneService::invitationAnswered(serviceClient& client, const answerWithPortFields& fields) {
  sessionOffer* offer = findOffer(fields.name, client.account);
  serviceClient* inviter = onlineClient(fields.name);
  if (!offer || !offer->invited || !inviter) return;
  offer->invited = false;
  if (fields.response == responseAccepted) {
    offer->viewerReversePort = fields.reversePort;
    offer->at = sessionOffer::stage::intended;
  } else if (!offer->requested) {
    dropOffer(offer);
  }
  const int32_t length = packInviteResponseDelivery(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                                    client.account.c_str(), fields.response);
  send(*inviter, outBuffer_.data(), length);
}

// A viewer asks a friend for control of the friend's desktop.
void corvaneService::requestControl(serviceClient& client, const answerWithPortFields& fields) {
  serviceClient* sharer = onlineClient(fields.name);
  if (!sharer || sharer == &client) return sendText(client, "The user \"" + std::string(fields.name) + "\" is not online.");
  sessionOffer& offer = offerFor(sharer->account, client.account);
  offer.requested = true;
  offer.viewerReversePort = fields.reversePort;
  offer.at = sessionOffer::stage::intended;
  const int32_t length = packRequestControlDesktopDelivery(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                                           client.account.c_str());
  send(*sharer, outBuffer_.data(), length);
}

void corvaneService::requestAnswered(serviceClient& client, const nameAndByteFields& fields) {
  sessionOffer* offer = findOffer(client.account, fields.name);
  serviceClient* requester = onlineClient(fields.name);
  if (!offer || !offer->requested || !requester) return;
  offer->requested = false;
  if (fields.value != responseAccepted && !offer->invited) dropOffer(offer);
  const int32_t length = packRequestResponseDelivery(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                                     client.account.c_str(), fields.value);
  send(*requester, outBuffer_.data(), length);
}

// The sharer listens with one-time credentials; they go only to the viewer that asked or
// accepted, together with the address the sharer reaches the service from.
void corvaneService::directOfferMade(serviceClient& client, const shareOfferFields& fields) {
  sessionOffer* offer = findOffer(client.account, fields.peer);
  serviceClient* viewer = onlineClient(fields.peer);
  if (!offer || !viewer || fields.port <= 0 || fields.port > 65535) return;
  offer->requested = offer->invited = false;
  offer->at = sessionOffer::stage::direct;
  offer->deadline = now() + settings_.directOfferTimeout;
  const int32_t length =
      packDirectOffer(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), client.account.c_str(), fields.port,
                      client.address.c_str(), fields.user, fields.password);
  send(*viewer, outBuffer_.data(), length);
}

void corvaneService::directConnectReported(serviceClient& client, const nameAndByteFields& fields) {
  sessionOffer* offer = findOffer(fields.name, client.account);
  if (!offer || offer->at == sessionOffer::stage::intended) return;
  if (fields.value == directConnectSucceeded) return dropOffer(offer);
  if (offer->at == sessionOffer::stage::direct) tryReverse(*offer);
}

void corvaneService::twoWayFailed(serviceClient& client, const char* viewer) {
  sessionOffer* offer = findOffer(client.account, viewer);
  if (offer && offer->at == sessionOffer::stage::reverse) tryRelay(*offer);
}

// The sharer connects out to the port the viewer waits on, at the viewer's address.
void corvaneService::tryReverse(sessionOffer& offer) {
  serviceClient* sharer = onlineClient(offer.sharer);
  serviceClient* viewer = onlineClient(offer.viewer);
  if (!sharer || !viewer) return dropOffer(&offer);
  if (offer.viewerReversePort <= 0 || offer.viewerReversePort > 65535) return tryRelay(offer);
  offer.at = sessionOffer::stage::reverse;
  offer.deadline = now() + settings_.reverseTimeout;
  const int32_t length = packReverseConnect(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                            viewer->account.c_str(), offer.viewerReversePort, viewer->address.c_str());
  send(*sharer, outBuffer_.data(), length);
}

// Neither way connected: both sides are told to go through the relay.
void corvaneService::tryRelay(sessionOffer& offer) {
  serviceClient* sharer = onlineClient(offer.sharer);
  serviceClient* viewer = onlineClient(offer.viewer);
  if (sharer && viewer) startRelay(offer.sharer, offer.viewer);
  if (sharer) {
    const int32_t length = packRelayShareStart(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                               offer.viewer.c_str());
    send(*sharer, outBuffer_.data(), length);
  }
  if (viewer) {
    const int32_t length = packRelayViewPeer(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                             offer.sharer.c_str());
    send(*viewer, outBuffer_.data(), length);
  }
  dropOffer(&offer);
}

void corvaneService::offerTimeOuts() {
  std::vector<sessionOffer*> due;
  for (auto& offer : offers_)
    if (offer->at != sessionOffer::stage::intended && static_cast<int32_t>(now() - offer->deadline) >= 0)
      due.push_back(offer.get());
  for (sessionOffer* offer : due) {
    if (offer->at == sessionOffer::stage::direct)
      tryReverse(*offer);
    else
      tryRelay(*offer);
  }
}

}  // namespace pendrel
