// The relay: a session between a sharer and a viewer who could not reach each other is
// carried as object data. 145 from one is delivered to the other as 146 with the same channel
// and data, in order; each display message delivered is confirmed to its sender with 163.
// 241 from either ends the pair: the viewer is told 242 when the sharer left, the sharer 240
// when the viewer left; a member who goes offline leaves the other a 168.

#include "tools/corvane-server/corvane_service.h"

namespace pendrel {

namespace {

constexpr int32_t displayChannel = 4;
// What may wait for the viewer before its display messages count as delivered.
constexpr size_t deliveredRoom = 64 * 1024;

}  // namespace

void corvaneService::startRelay(const std::string& sharer, const std::string& viewer) {
  endRelaysOf(sharer, false);
  endRelaysOf(viewer, false);
  relays_.push_back({sharer, viewer});
}

corvaneService::relayPair* corvaneService::relayBetween(const std::string& one, const std::string& other) {
  const std::string a = nameKey(one), b = nameKey(other);
  for (relayPair& pair : relays_) {
    const std::string sharer = nameKey(pair.sharer), viewer = nameKey(pair.viewer);
    if ((sharer == a && viewer == b) || (sharer == b && viewer == a)) return &pair;
  }
  return nullptr;
}

void corvaneService::relayObjectData(serviceClient& client, const objectDataFields& fields) {
  // Only between the two members of a relayed session the service set up.
  if (!relayBetween(client.account, fields.peer)) {
    ++counters_.messagesRefused;
    return;
  }
  serviceClient* peer = onlineClient(fields.peer);
  if (!peer) {
    const int32_t length =
        packRelayPeerOffline(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), fields.peer);
    send(client, outBuffer_.data(), length);
    return;
  }
  int32_t length = packObjectDataFromUser(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                          client.account.c_str(), fields.channel, fields.data, fields.length);
  if (length <= 0) {
    ++counters_.messagesRefused;
    return;
  }
  send(*peer, outBuffer_.data(), length);
  ++counters_.relayedMessages;
  if (fields.channel != displayChannel) return;
  client.relayPeer = peer->account;
  ++client.displayConfirmsOwed;
  confirmRelayedDisplay(client);
}

void corvaneService::confirmRelayedDisplay(serviceClient& client) {
  if (client.displayConfirmsOwed <= 0) return;
  serviceClient* peer = onlineClient(client.relayPeer);
  if (!peer) {
    client.displayConfirmsOwed = 0;
    return;
  }
  if (peer->queuedBytes > deliveredRoom) return;
  for (; client.displayConfirmsOwed > 0; --client.displayConfirmsOwed) {
    const int32_t length = packBareMessage(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                           rendezvousDirection::toClient, relayDisplayDeliveredType);
    send(client, outBuffer_.data(), length);
  }
}

void corvaneService::relayDisconnect(serviceClient& client, const char* peerName) {
  relayPair* pair = relayBetween(client.account, peerName);
  if (!pair) return;
  const bool sharerLeft = nameKey(pair->sharer) == nameKey(client.account);
  const std::string other = sharerLeft ? pair->viewer : pair->sharer;
  relays_.erase(relays_.begin() + (pair - relays_.data()));
  serviceClient* peer = onlineClient(other);
  if (!peer) return;
  const int32_t length = packBareMessage(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                         rendezvousDirection::toClient,
                                         sharerLeft ? relaySharerLeftType : relayViewerLeftType);
  send(*peer, outBuffer_.data(), length);
}

// A member gone offline (or starting another relay) ends its pairs; with tell, the other
// member hears that the user is no longer online.
void corvaneService::endRelaysOf(const std::string& account, bool tell) {
  const std::string key = nameKey(account);
  for (size_t at = 0; at < relays_.size();) {
    const relayPair pair = relays_[at];
    const bool member = nameKey(pair.sharer) == key || nameKey(pair.viewer) == key;
    if (!member) {
      ++at;
      continue;
    }
    relays_.erase(relays_.begin() + static_cast<std::ptrdiff_t>(at));
    if (!tell) continue;
    serviceClient* other = onlineClient(nameKey(pair.sharer) == key ? pair.viewer : pair.sharer);
    if (!other) continue;
    const int32_t length =
        packRelayPeerOffline(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), account.c_str());
    send(*other, outBuffer_.data(), length);
  }
}

}  // namespace pendrel
