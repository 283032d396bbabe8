/*
 * Owns the relayed shares and joins them to the service through callbacks. startRelayedShare()
 * ends the direct share, builds a relayed one and opens its stream; unwrap() passes on the peer's
 * messages, and maintainSharingPassThrough() drives the share. When the peer or the service goes
 * away, the share is just marked disconnected, and the periodic pass removes it. The slots share
 * relayDisplayOutstanding_: wrapped display messages raise it, confirmations lower it, and it
 * decides whether more picture may be sent.
 */
#include "relay/relayed_shares.h"

#include <cstdio>

#include "relay/relay_settings.h"

namespace pendrel {

namespace {

constexpr const char* depthRefusedText =
    "Millions (32-bit), Thousands (16-bit) and 256 colors supported.  Please change your settings and choose Share "
    "again.";
constexpr const char* remoteDisconnectedFormat = "The remote user has disconnected from you on %s.";
constexpr int displayChannel = 4;

std::string setting(const appPreferences& prefs, const char* key, const char* fallback) {
  if (!prefs.prefExists(key)) return fallback;
  char text[prefTextSize];
  return prefs.getPref(key, text);
}

}  // namespace

relayedShares::relayedShares(relayedSharesServices services) : services_(std::move(services)) {}

relayedShares::~relayedShares() {
  // Emptied by hand because mainServer_ is declared after sharesArray_ and would otherwise be
  // destroyed first, while a share's destructor still has to close its stream on that server.
  for (int32_t slot = 0; slot < sharesArraySize; ++slot) sharesArray_[size_t(slot)].reset();
}

std::unique_ptr<desktopShareClass> relayedShares::makeShare(const std::string& peer) {
  if (!mainServer_) mainServer_ = std::make_unique<streamServer>(services_.clock, services_.report);
  desktopShareServices shareServices{services_.clock, services_.report, services_.prefs, services_.display,
                                     services_.input};
  shareServices.relayUserName = setting(services_.prefs, relayUserNameKey, relayUserNameDefault);
  shareServices.relayUserPassword = setting(services_.prefs, relayUserPasswordKey, relayUserPasswordDefault);
  shareServices.wrap = [this](const std::string& to, int channel, int32_t length, const void* data) {
    if (!services_.wrap) return -1;
    const int sent = services_.wrap(to, channel, length, data);
    // A refused message is not counted, since no confirmation would come to lower the count again.
    if (sent >= 0 && channel == displayChannel) displaySent();
    return sent;
  };
  shareServices.displayOutstanding = [this] { return relayDisplayOutstanding_; };
  shareServices.pollLanService = services_.pollLanService;
  auto share = std::make_unique<desktopShareClass>(std::move(shareServices), *mainServer_);
  share->setPeer(peer);
  share->setSharePassword(setting(services_.prefs, relaySharePasswordKey, relaySharePasswordDefault).c_str());
  return share;
}

// Emptying slot 0 first matters: with one share running, nextAvailableShare_ goes from 1 back to
// 0, so the new share lands in slot 0, where unwrap() and disconnectShare() look for it.
int32_t relayedShares::startRelayedShare(const std::string& peer) {
  // A new start replaces the share in slot 0; the direct share stays off meanwhile.
  removeSlot(0, false);
  if (!directShareEnded_ && services_.endDirectShare) services_.endDirectShare();
  directShareEnded_ = true;
  std::unique_ptr<desktopShareClass> share = makeShare(peer);
  if (!share->fetchScreenDirectInfo()) {
    services_.report.modalMessage(depthRefusedText);
    return -1;
  }
  // The slot counted by nextAvailableShare, even when a lower one is free.
  if (nextAvailableShare_ >= sharesArraySize) return -1;
  const int32_t slot = nextAvailableShare_++;
  sharesArray_[size_t(slot)] = std::move(share);
  // The slot and mainShare_ are filled before the challenge goes out, so that unwrap() can deliver
  // the viewer's answer.
  mainShare_ = sharesArray_[size_t(slot)].get();
  mainShare_->simulateConnection();
  return 1;
}

void relayedShares::maintainSharingPassThrough() {
  const bool serviceUp = services_.serviceStreamExists && services_.serviceStreamExists();
  // Without the service stream the share is not maintained below, but this mark makes the loop
  // remove it in the same pass.
  if (!serviceUp && sharesArray_[0]) sharesArray_[0]->markRemoteDisconnected();
  for (int32_t slot = 0; slot < sharesArraySize; ++slot) {
    desktopShareClass* share = sharesArray_[size_t(slot)].get();
    if (!share) continue;
    // A busy slot means this call came from inside that share's maintainShare(), so the whole
    // inner pass ends here.
    if (slotBusy_[size_t(slot)]) return;
    slotBusy_[size_t(slot)] = true;
    // A relayed stream has no socket and no heartbeats: keep the inactivity rule off it.
    if (streamInfo* stream = share->stream()) stream->lastReceiveTick = stream->lastSendTick = services_.clock.tickCount();
    if (serviceUp) share->maintainShare();
    slotBusy_[size_t(slot)] = false;
    if (share->remoteDisconnected()) {
      removeSlot(slot);
      char text[160];
      std::snprintf(text, sizeof text, remoteDisconnectedFormat, timeText().c_str());
      services_.report.alertMessage(text);
    }
  }
}

// An empty slot changes nothing, so a repeated call does not lower nextAvailableShare_ twice.
// restoreWhenLast is false for a replacement, where the direct share has to stay off.
void relayedShares::removeSlot(int32_t slot, bool restoreWhenLast) {
  std::unique_ptr<desktopShareClass>& entry = sharesArray_[size_t(slot)];
  if (!entry) return;
  entry->releaseShare();
  // mainShare_ does not own the object and would dangle after the reset.
  if (mainShare_ == entry.get()) mainShare_ = nullptr;
  entry.reset();
  --nextAvailableShare_;
  // Messages of the removed share must not count against the next one: a count left at 11 would
  // hold its picture back.
  relayDisplayOutstanding_ = 0;
  bool any = false;
  for (const auto& other : sharesArray_) any = any || other != nullptr;
  // The user's own share comes back: its listener, users and port were never changed.
  if (!any && directShareEnded_ && restoreWhenLast) {
    directShareEnded_ = false;
    if (services_.restoreDirectShare) services_.restoreDirectShare();
  }
}

void relayedShares::deleteShareArray(int32_t slot) {
  if (slot < 0 || slot >= sharesArraySize) return;
  removeSlot(slot);
}

void relayedShares::disconnectShare() {
  if (!sharesArray_[0]) return;
  // The peer's name is read from the share, so the notice goes out before the removal.
  if (services_.sendShareDisconnect && services_.serviceStreamExists && services_.serviceStreamExists())
    services_.sendShareDisconnect(sharesArray_[0]->peer());
  deleteShareArray(0);
}

void relayedShares::unwrap(const std::string& peer, int channel, const uint8_t* data, int32_t length) {
  desktopShareClass* share = sharesArray_[0].get();
  if (!share || peer != share->peer()) return;
  switch (channel) {
    case relayNegotiationChannelIn:
    case 2:
    case 3:
      if (mainShare_) mainShare_->deliver(channel, data, length);
      return;
    case 8:
      // Whiteboard and sound data do not pass through deliver(), so the viewer's proof is tested
      // here.
      if (share->remoteIsAuthorized() && services_.whiteboardArrived) services_.whiteboardArrived(data, length);
      return;
    case 6:
      if (share->remoteIsAuthorized() && services_.soundArrived) services_.soundArrived(data, length);
      return;
    default:
      // 51 and 4 are a viewing application's; channel 1 is the direct session's, whose
      // stream this is not.
      return;
  }
}

bool relayedShares::sendToRelayedViewer(int channel, const uint8_t* data, int32_t length) {
  desktopShareClass* share = sharesArray_[0].get();
  if (!share || !share->viewingReady() || !share->stream() || !mainServer_) return false;
  return mainServer_->sendMessageG(share->stream(), channel, length, data) >= 0;
}

void relayedShares::displayDelivered() {
  // A confirmation that arrives after a reset finds 0 and leaves it there; going to -1 would let
  // one extra message through.
  if (relayDisplayOutstanding_ > 0) --relayDisplayOutstanding_;
}

std::string relayedShares::peerOffline(const std::string& user) {
  relayDisplayOutstanding_ = 0;
  desktopShareClass* share = sharesArray_[0].get();
  if (!share || !share->stream() || share->remoteDisconnected()) return "";
  // The mark also makes a second report about the same share return an empty text.
  share->markRemoteDisconnected();
  char text[200];
  std::snprintf(text, sizeof text, relayPeerGoneFormat, user.c_str());
  return text;
}

void relayedShares::viewerLeft() {
  relayDisplayOutstanding_ = 0;
  if (sharesArray_[0]) sharesArray_[0]->markRemoteDisconnected();
}

void relayedShares::sharerLeft() { relayDisplayOutstanding_ = 0; }

}  // namespace pendrel
