// The server object: records, registration, keys, closing and the all-streams walks.

#include "stream/stream_server.h"

#include "stream/stream_frame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pendrel {
namespace {

int compareRecords(const void* first, const void* second) {
  if (first == second) return 0;
  return std::less<const void*>()(first, second) ? -1 : 1;
}

// Later registrations sort first, so a name offered twice opens the newer offer.
int compareOffers(const void* first, const void* second) {
  const auto* a = static_cast<const streamOffer*>(first);
  const auto* b = static_cast<const streamOffer*>(second);
  if (a->order == b->order) return 0;
  return a->order > b->order ? -1 : 1;
}

}  // namespace

streamServer::streamServer(tickClock& clock, reporter& report) : clock_(clock), report_(report) {
  tree_init(&streams);
  tree_init(&offers);
}

streamServer::~streamServer() {
  CloseEndpointL();
  shutDown();
  releaseClosed();
  for (auto& offer : offerRecords_) tree_delete(&offers, offer.get());
  offerRecords_.clear();
}

streamOffer* streamServer::streamListen(const char* name, int32_t sendSize, int32_t receiveSize,
                                        establishedFunction established) {
  auto offer = std::make_unique<streamOffer>();
  std::strncpy(offer->name, name ? name : "", streamNameSize - 1);
  offer->sendLimit = messageLimitFor(sendSize);
  offer->receiveLimit = messageLimitFor(receiveSize);
  offer->established = std::move(established);
  offer->order = ++offerCount_;
  tree_insert(&offers, offer.get(), compareOffers, 0);
  offerRecords_.push_back(std::move(offer));
  return offerRecords_.back().get();
}

void streamServer::streamOfferChannel(streamOffer* offer, int channel, channelFunction function,
                                      int32_t allowed) {
  if (!offer || !validStreamChannel(channel)) return;
  offer->channelCallBack[channel] = std::move(function);
  offer->outstandingAllowed[channel] = allowed;
}

void streamServer::streamAddChannel(streamInfo* stream, int channel, channelFunction function,
                                    int32_t allowed) {
  if (!usable(stream) || !validStreamChannel(channel)) return;
  stream->channelCallBack[channel] = std::move(function);
  stream->outstandingAllowed[channel] = allowed;
}

void streamServer::setOutStandingAllowed(streamInfo* stream, int channel, int32_t allowed) {
  if (usable(stream) && validStreamChannel(channel)) stream->outstandingAllowed[channel] = allowed;
}

void streamServer::setDeleteCallBack(streamInfo* stream, deleteFunction function) {
  if (usable(stream)) stream->deleteCallBack = std::move(function);
}

void streamServer::setPassWordS(streamInfo* stream, const char* text) {
  if (usable(stream)) fillStreamKey(stream->passwordS, text);
}

void streamServer::setPassWordR(streamInfo* stream, const char* text) {
  if (usable(stream)) fillStreamKey(stream->passwordR, text);
}

const char* streamServer::getPassWordS(const streamInfo* stream) const {
  return stream ? stream->passwordS : "";
}

const char* streamServer::getPassWordR(const streamInfo* stream) const {
  return stream ? stream->passwordR : "";
}

streamInfo* streamServer::makeStream() {
  auto* stream = new streamInfo();
  stream->server = this;
  fillStreamKey(stream->passwordS, initialStreamKey());
  fillStreamKey(stream->passwordR, initialStreamKey());
  stream->lastReceiveTick = stream->lastSendTick = stream->openedAtTick = now();
  stream->verifyPacketsIn = stream->useEncryptionIn = 1;
  stream->verifyPacketsOut = stream->useEncryptionOut = 1;
  return stream;
}

void streamServer::addStream(streamInfo* stream) {
  tree_insert(&streams, stream, compareRecords, 0);
  ++streamCount_;
}

// The send buffer holds the largest frame the send limit admits (never less than the
// pre-negotiation size); the receive buffer one body of the receive limit. None of the
// buffers is cleared: every byte is written before it is read, and pages never written
// are never made resident, which is what keeps a server of many idle streams small.
void streamServer::sizeBuffers(streamInfo* stream, int32_t sendLimit, int32_t receiveLimit) {
  const int32_t sendBytes = sendLimit > 0 ? frameSize(sendLimit, true) : 0;
  stream->sendBufferSize = sendBytes > streamPreNegotiationBuffer ? sendBytes : streamPreNegotiationBuffer;
  stream->receiveBufferSize = receiveLimit + 4 > streamPreNegotiationBuffer ? receiveLimit + 4
                                                                             : streamPreNegotiationBuffer;
  stream->sendBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(stream->sendBufferSize));
  stream->receiveBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(stream->receiveBufferSize));
  stream->sendLimit = sendLimit;
  stream->receiveLimit = receiveLimit;
}

void streamServer::makeBackBuffer(streamInfo* stream) {
  stream->backBuffer = std::make_unique_for_overwrite<uint8_t[]>(streamBackBufferSize);
  stream->backSize = streamBackBufferSize;
  stream->backFill = stream->backReadOffset = 0;
}

streamInfo* streamServer::makeRelayedStream(const char* name, int32_t sendSize, int32_t receiveSize,
                                            relayRoute* share) {
  streamInfo* stream = makeStream();
  std::strncpy(stream->streamName, name ? name : "", streamNameSize - 1);
  sizeBuffers(stream, messageLimitFor(sendSize), messageLimitFor(receiveSize));
  makeBackBuffer(stream);
  stream->route = 1;
  stream->relayShare = share;
  stream->connected = 1;
  stream->negotiated = 1;
  addStream(stream);
  return stream;
}

void streamServer::setNeedToClose(streamInfo* stream) {
  if (usable(stream)) stream->needToClose = 1;
}

void streamServer::setNeedToCloseLater(streamInfo* stream, uint32_t delay) {
  if (!usable(stream)) return;
  if (delay == 0) {
    stream->closeAtTick = 0;
    stream->needToClose = 0;
    return;
  }
  stream->closeAtTick = now() + streamCloseDelayUnit * delay;
  stream->needToClose = 1;
}

void streamServer::disconnectNCloseEndpoint(streamInfo* stream) {
  if (!usable(stream)) return;
  stream->connected = 0;
  closeEndpoint(stream);
}

void streamServer::closeEndpoint(streamInfo* stream) {
  if (!usable(stream)) return;
  tree_delete(&streams, stream);
  --streamCount_;
  stream->closed = 1;
  if (lastConnected == stream) lastConnected = nullptr;
  if (stream->socket >= 0) {
    ::shutdown(stream->socket, SHUT_RDWR);
    ::close(stream->socket);
    stream->socket = -1;
  }
  if (stream->deleteCallBack) {
    deleteFunction callBack = std::move(stream->deleteCallBack);
    callBack(stream);
  }
  if (closeNotice_) closeNotice_(stream);
  closedStreams_.emplace_back(stream);
  if (passDepth_ == 0) releaseClosed();
}

void streamServer::releaseClosed() { closedStreams_.clear(); }

std::vector<streamInfo*> streamServer::allStreams() const {
  std::vector<streamInfo*> records;
  records.reserve(static_cast<size_t>(streamCount_));
  for (void* at = tree_first(streams); at; at = tree_next(at))
    records.push_back(static_cast<streamInfo*>(at));
  return records;
}

// Walks a snapshot of the records; one closed meanwhile (by the function, a channel
// function or a delete callback) is skipped, and stays allocated until the walk ends.
void streamServer::forAllStreams(void (streamServer::*function)(streamInfo*)) {
  if (suspended) return;
  passScope scope(*this);
  // Each nesting level walks its own list, kept from pass to pass so a walk allocates nothing.
  std::vector<streamInfo*> nested;
  const size_t level = static_cast<size_t>(passDepth_ - 1);
  std::vector<streamInfo*>& records = level < walkLists_.size() ? walkLists_[level] : nested;
  records.clear();
  for (void* at = tree_first(streams); at; at = tree_next(at)) records.push_back(static_cast<streamInfo*>(at));
  for (streamInfo* stream : records) {
    if (suspended) return;
    if (!stream->closed) (this->*function)(stream);
  }
}

void streamServer::shutDown() {
  passScope scope(*this);
  for (streamInfo* stream : allStreams()) disconnectNCloseEndpoint(stream);
}

void streamServer::checkAllStreamsForDataNegotiation() { forAllStreams(&streamServer::checkForDataNegotiation); }
void streamServer::checkAllStreamsNeedToClose() { forAllStreams(&streamServer::checkForNeedToClose); }
void streamServer::checkAllStreamsDisconnect() { forAllStreams(&streamServer::checkForDisconnect); }
void streamServer::checkAllStreamsHeartBeat() { forAllStreams(&streamServer::checkForHeartbeat); }

void streamServer::checkForNeedToClose(streamInfo* stream) {
  if (!stream->needToClose) return;
  if (stream->closeAtTick != 0 && static_cast<int32_t>(now() - stream->closeAtTick) < 0) return;
  stream->needToClose = 0;
  disconnectNCloseEndpoint(stream);
}

// A server that does not announce disconnects leaves a dropped stream to its owner; but
// the owner never learns of an accepted stream that was not opened, so that one the layer
// closes itself.
bool streamServer::closesItself(const streamInfo* stream) const {
  return announceDisconnects == 1 || (stream->acceptedHere && !stream->negotiated);
}

void streamServer::checkForDisconnect(streamInfo* stream) {
  if (disconnectBusy_ || !stream->peerClosed) return;
  disconnectBusy_ = true;
  if (closesItself(stream))
    disconnectNCloseEndpoint(stream);
  else
    stream->remoteDisconnected = 1;
  disconnectBusy_ = false;
}

void streamServer::checkForHeartbeat(streamInfo* stream) {
  const uint32_t interval =
      fastHeartbeat_ && fastHeartbeat_() ? streamFastHeartbeatInterval : streamHeartbeatInterval;
  // A frame or parked messages still going out will refresh the peer as well; parking a
  // beat behind them on every pass would only fill the back buffer.
  const bool sending = stream->pendingSendBytes > 0 || stream->backFill > stream->backReadOffset;
  if (now() - stream->lastSendTick > interval && !sending) {
    const uint8_t beat = 0;
    ++flags_->freezeForMaintain;
    if (flags_->insideInterrupt)
      sendMessageGNow(stream, 0, 1, &beat);
    else
      sendMessageG(stream, 0, 1, &beat);
    --flags_->freezeForMaintain;
  }
  if (stream->closed) return;
  if (now() - stream->lastReceiveTick > static_cast<uint32_t>(streamInactivityLimit)) {
    if (closesItself(stream))
      disconnectNCloseEndpoint(stream);
    else
      stream->remoteDisconnected = 1;
  }
}

void streamServer::poll(bool withMaintain) {
  checkForIncomingConnection();
  checkAllStreamsForDataNegotiation();
  checkAllStreamsNeedToClose();
  checkAllStreamsDisconnect();
  checkAllStreamsHeartBeat();
  if (withMaintain) maintain();
}

}  // namespace pendrel
