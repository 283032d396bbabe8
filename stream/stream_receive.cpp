// Receiving: reassembly of frames, their checks, delivery, the opening request, and the
// socket pass that drives sending and reading.

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "foundation/byte_reader.h"
#include "stream/busy_guard.h"
#include "stream/stream_frame.h"
#include "stream/stream_server.h"

namespace pendrel {
namespace {

// A stream that failed a check, or whose peer has gone, is never read again; an outgoing
// one is read only once its connect is known to have completed, so nothing the far side
// says first is mistaken for an opening request.
bool readableState(const streamInfo* stream) {
  return !stream->closed && stream->connected && !stream->failures.any() && !stream->peerClosed;
}

}  // namespace

int streamServer::readChunk(streamInfo* stream, uint8_t* into, int32_t count) {
  if (stream->socket < 0 || count <= 0) return -1;
  errno = 0;
  const ssize_t result = ::recv(stream->socket, into, static_cast<size_t>(count), MSG_DONTWAIT);
  if (result == 0) {
    stream->peerClosed = 1;
    return 0;
  }
  if (result < 0) return -1;
  stream->bytesRead += static_cast<uint32_t>(result);
  totalBytesRead += static_cast<uint32_t>(result);
  stream->lastReceiveTick = now();
  return static_cast<int>(result);
}

// Tests a complete length prefix. Before the opening request only a short frame is
// taken (and a longer one closes the stream); afterwards the offer's receive limit holds.
bool streamServer::lengthAccepted(streamInfo* stream) {
  byteReader prefix(stream->frameHeader, 4);
  const uint32_t length = static_cast<uint32_t>(prefix.readLong());
  stream->frameLength = static_cast<int32_t>(length);
  stream->frameReceived = 0;
  const uint32_t limit = stream->negotiated ? static_cast<uint32_t>(stream->receiveLimit)
                                            : static_cast<uint32_t>(streamPreNegotiationBuffer);
  if (length > limit || length > static_cast<uint32_t>(stream->receiveBufferSize)) {
    stream->failures.frameTooLong = 1;
    if (stream->negotiated)
      stream->peerClosed = 1;
    else
      stream->needToClose = 1;
    return false;
  }
  if (length < static_cast<uint32_t>(frameSmallestBody)) {  // cannot hold even an empty message
    stream->peerClosed = 1;
    return false;
  }
  return true;
}

bool streamServer::receiveFrame(streamInfo* stream) {
  openedFrame frame;
  const frameCheck check = openFrame(stream->receiveBuffer.get(), stream->frameLength, stream->verifyPacketsIn,
                                     stream->useEncryptionIn, stream->passwordR, packetDigest, &frame);
  switch (check) {
    case frameCheck::passed:
      if (frame.channel < streamChannelCount) deliver(stream, frame.channel, frame.data, frame.length);
      return true;
    case frameCheck::missingDigest: stream->failures.missingDigest = 1; break;
    case frameCheck::missingEncryption: stream->failures.missingEncryption = 1; break;
    case frameCheck::decryptFailed: stream->failures.decryptFailed = 1; break;
    case frameCheck::digestMismatch: stream->failures.digestMismatch = 1; break;
    case frameCheck::malformed: break;
  }
  stream->peerClosed = 1;
  return false;
}

void streamServer::deliver(streamInfo* stream, int channel, const uint8_t* data, int32_t length) {
  if (!stream->negotiated) {
    processNegotiation(stream, data, length);
    return;
  }
  if (!stream->channelCallBack[channel]) return;
  // A copy, so a handler may replace its own entry (or close the stream) while it runs.
  channelFunction handler = stream->channelCallBack[channel];
  handler(stream, channel, data, length);
}

void streamServer::processNegotiation(streamInfo* stream, const uint8_t* data, int32_t length) {
  byteReader request(data, length);
  if (request.readShort() != 1 || !request.ok()) return;
  char name[streamNegotiationNameLimit + 1];
  if (!request.readString(name, sizeof name)) return;  // a longer name matches no offer
  streamOffer* offer = nullptr;
  for (void* at = tree_first(offers); at; at = tree_next(at)) {
    auto* candidate = static_cast<streamOffer*>(at);
    if (std::strcmp(candidate->name, name) == 0) {
      offer = candidate;
      break;
    }
  }
  if (!offer) return;
  std::strncpy(stream->streamName, name, streamNameSize - 1);
  for (int channel = 0; channel < streamChannelCount; ++channel) {
    stream->channelCallBack[channel] = offer->channelCallBack[channel];
    stream->outstandingAllowed[channel] = offer->outstandingAllowed[channel];
  }
  // The request lies in the old receive buffer, which is replaced here: name is a copy.
  sizeBuffers(stream, offer->sendLimit, offer->receiveLimit);
  makeBackBuffer(stream);
  stream->lastReceiveTick = stream->lastSendTick = now();
  stream->negotiated = 1;
  if (offer->established) {
    establishedFunction established = offer->established;
    established(stream, name);
  }
}

int streamServer::readAllData(streamInfo* stream) {
  if (!usable(stream)) return 0;
  busyGuard busy(readBusy_);
  if (!busy.entered) return 0;
  passScope scope(*this);
  for (int pass = 1;; ++pass) {
    int result;
    if (stream->frameHeaderCount < 4) {
      result = readChunk(stream, stream->frameHeader + stream->frameHeaderCount, 4 - stream->frameHeaderCount);
      if (result > 0) {
        stream->frameHeaderCount = static_cast<int8_t>(stream->frameHeaderCount + result);
        if (stream->frameHeaderCount == 4 && !lengthAccepted(stream)) return 0;
      }
    } else {
      result = readChunk(stream, stream->receiveBuffer.get() + stream->frameReceived,
                         stream->frameLength - stream->frameReceived);
      if (result > 0) {
        stream->frameReceived += result;
        if (stream->frameReceived == stream->frameLength) {
          if (!receiveFrame(stream) || stream->closed) return 0;
          stream->frameReceived = 0;
          stream->frameHeaderCount = 0;
        }
      }
    }
    if (result == 0) return 0;
    if (result < 0) return 1;
    if (!readableState(stream)) return 0;  // a handler closed or failed the stream
    if (pass == streamReadsPerPass) {
      stream->dataWaiting = 1;
      return 1;
    }
  }
}

void streamServer::checkForData(streamInfo* stream) {
  busyGuard busy(checkDataBusy_);
  if (!busy.entered || !usable(stream) || !readableState(stream)) return;
  if (stream->dataWaiting && stream->negotiated) {
    stream->dataWaiting = 0;
    readAllData(stream);
  }
}

void streamServer::checkForDataNegotiation(streamInfo* stream) {
  busyGuard busy(checkNegotiationBusy_);
  if (!busy.entered || !usable(stream) || !readableState(stream)) return;
  if (stream->dataWaiting && !stream->negotiated) {
    stream->dataWaiting = 0;
    readAllData(stream);
  }
}

void streamServer::readiness(streamInfo* stream) {
  if (readable(stream->socket)) stream->dataWaiting = 1;
  if (writable(stream->socket)) stream->waitingForWritable = 0;
}

void streamServer::maintain() {
  if (suspended) return;
  busyGuard busy(maintainBusy_);
  if (!busy.entered) return;
  forAllStreams(&streamServer::readiness);
  forAllStreams(&streamServer::sendDataOutStream);
  forAllStreams(&streamServer::sendEmergencyDataOutStream);
  forAllStreams(&streamServer::checkForData);
}

}  // namespace pendrel
