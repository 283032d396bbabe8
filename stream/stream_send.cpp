// Sending: framing into the send buffer, the back buffer behind a busy socket, pacing.

#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/packing.h"
#include "stream/busy_guard.h"
#include "stream/stream_frame.h"
#include "stream/stream_server.h"

namespace pendrel {
namespace {

enum : int32_t { backEntryHeader = 6 };  // short channel, long length

// Bytes from backReadOffset up to backFill are parked and not yet framed; equal offsets mean
// nothing waits.
bool parkedWaiting(const streamInfo* stream) { return stream->backFill > stream->backReadOffset; }

}  // namespace

bool streamServer::readable(int socket) {
  if (socket < 0) return false;
  pollfd entry{socket, POLLIN, 0};
  // The zero timeout makes poll answer at once. Hangup and error count as readable, so a read is
  // still attempted and meets the condition.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR));
}

bool streamServer::writable(int socket) {
  if (socket < 0) return false;
  pollfd entry{socket, POLLOUT, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLOUT | POLLHUP | POLLERR));
}

// A relayed stream (route 1) passes its message to relayShare and uses neither the buffers nor the
// outstanding counts here. sendMessageGNow sends route 1 back to this method, so both must test
// route alike or they would call each other without end.
int streamServer::sendMessageG(streamInfo* stream, int channel, int32_t length, const void* data) {
  if (!usable(stream) || !stream->connected) return -1;
  if (stream->route == 1) {
    if (!stream->relayShare || length < 0) return -1;
    // The relay carries the session channel as channel 51, apart from its own channel 1.
    return stream->relayShare->sendObjectDataToUser(channel == 1 ? 51 : channel, length, data);
  }
  return sendMessageGNow(stream, channel, length, data);
}

int streamServer::sendMessageWithBack(streamInfo* stream, int channel, int32_t length, const void* data) {
  return sendMessageGNow(stream, channel, length, data);
}

// For a stream that is not relayed, 0 means the message was framed or parked, not that its bytes
// have left; -1 means it was neither and was not counted.
int streamServer::sendMessageGNow(streamInfo* stream, int channel, int32_t length, const void* data) {
  if (!usable(stream) || !stream->connected || !validStreamChannel(channel) || length < 0) return -1;
  if (stream->route == 1) return sendMessageG(stream, channel, length, data);
  busyGuard busy(sendNowBusy_);
  if (!busy.entered) return -1;  // the message would be lost: say so
  // An unfinished frame still occupies the send buffer. The flow check comes first because
  // sendDataOutStream returns at once while waitingForWritable is set.
  if (stream->pendingSendBytes > 0) {
    checkFlowControlOut(stream);
    sendDataOutStream(stream);
  }
  // Messages parked earlier leave first: a message framed now would overtake them.
  if (stream->pendingSendBytes == 0 && parkedWaiting(stream)) sendEmergencyDataOutStream(stream);
  if (stream->pendingSendBytes > 0 || parkedWaiting(stream)) return parkMessage(stream, channel, length, data);
  // A message the frame cannot take is refused, not counted: a count that no
  // acknowledgement will ever lower would stall a paced channel for good.
  if (!sendMessage(stream, channel, length, data)) return -1;
  ++stream->outstanding[channel];
  return 0;
}

// Copies the message unframed behind the earlier ones, so the caller's data need not outlive the
// call. Each entry is a 6-byte header plus the data: a 20-byte message takes 26.
int streamServer::parkMessage(streamInfo* stream, int channel, int32_t length, const void* data) {
  if (!stream->backBuffer || length > streamBackMessageLimit || length > stream->sendLimit) return -1;
  const int32_t entry = backEntryHeader + length;
  // Reclaims the space of entries already sent before giving up. With backReadOffset 600 and
  // backFill 900, the 300 waiting bytes move to the front; memmove is needed because the two
  // ranges can overlap.
  if (stream->backFill + entry > stream->backSize) {
    const int32_t kept = stream->backFill - stream->backReadOffset;
    std::memmove(stream->backBuffer.get(), stream->backBuffer.get() + stream->backReadOffset,
                 static_cast<size_t>(kept));
    stream->backFill = kept;
    stream->backReadOffset = 0;
    if (stream->backFill + entry > stream->backSize) return -1;
  }
  int32_t offset = stream->backFill;
  stuffShort(stream->backBuffer.get(), &offset, channel);
  stuffLong(stream->backBuffer.get(), &offset, length);
  if (length > 0) stuffMemory(stream->backBuffer.get(), &offset, data, length);
  stream->backFill = offset;
  // Counted when parked, since sendEmergencyDataOutStream frames the entry later without counting
  // it again.
  ++stream->outstanding[channel];
  return 0;
}

// The send buffer holds one frame at a time, so nothing is built while bytes of the last one are
// pending. True means the frame is in the buffer, even if the socket took none of it yet.
bool streamServer::sendMessage(streamInfo* stream, int channel, int32_t length, const void* data) {
  if (!usable(stream) || !stream->connected || stream->pendingSendBytes > 0) return false;
  if (length < 0 || length > stream->sendLimit || !validStreamChannel(channel)) return false;
  const bool digest = (stream->verifyPacketsOut & 0xFF) != 0;
  if (frameSize(length, digest) > stream->sendBufferSize) return false;
  const int32_t size = buildFrame(stream->sendBuffer.get(), channel, data, length, stream->verifyPacketsOut,
                                  stream->useEncryptionOut, stream->passwordS, packetDigest);
  // Setting peerClosed stops further reading and lets checkForDisconnect close the stream or mark
  // it for its owner.
  if (size < 0) {
    stream->failures.encryptFailed = 1;
    stream->peerClosed = 1;
    return false;
  }
  stream->pendingSendBytes = size;
  stream->pendingSendOffset = 0;
  sendDataOutStream(stream);
  return true;
}

void streamServer::sendDataOutStream(streamInfo* stream) {
  if (!usable(stream) || stream->waitingForWritable) return;
  busyGuard busy(sendOutBusy_);
  if (!busy.entered) return;
  while (stream->connected && stream->pendingSendBytes > 0) {
    // Set before the attempt and cleared only when the whole frame has gone. After a partial or
    // failed send it stays set until readiness or checkFlowControlOut finds the socket writable.
    stream->waitingForWritable = 1;
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE, and MSG_DONTWAIT
    // keeps a full socket from blocking the server.
    const ssize_t sent = ::send(stream->socket, stream->sendBuffer.get() + stream->pendingSendOffset,
                                static_cast<size_t>(stream->pendingSendBytes), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return;  // would block or failed: wait for the socket to become writable
    stream->bytesSent += static_cast<uint32_t>(sent);
    totalBytesSent += static_cast<uint32_t>(sent);
    if (sent > 0) stream->lastSendTick = now();
    if (sent == stream->pendingSendBytes) {
      stream->pendingSendBytes = 0;
      stream->waitingForWritable = 0;
      return;
    }
    // If 60 of 100 bytes went out, 40 stay pending from offset 60, where the next call resumes.
    stream->pendingSendBytes -= static_cast<int32_t>(sent);
    stream->pendingSendOffset += static_cast<int32_t>(sent);
    return;
  }
}

// Frames parked messages oldest first and stops as soon as one stays partly unsent, because the
// next would need the same send buffer.
void streamServer::sendEmergencyDataOutStream(streamInfo* stream) {
  if (!usable(stream)) return;
  busyGuard busy(emergencyBusy_);
  if (!busy.entered) return;
  while (stream->pendingSendBytes == 0 && stream->backBuffer &&
         stream->backFill - stream->backReadOffset >= 1 && !stream->closed) {
    byteReader entry(stream->backBuffer.get() + stream->backReadOffset,
                     stream->backFill - stream->backReadOffset);
    const int channel = entry.readShort();
    const int32_t length = entry.readLong();
    const uint8_t* data = entry.take(length);
    if (!entry.ok()) {  // cannot happen with entries written by parkMessage; never loop on it
      stream->backFill = stream->backReadOffset = 0;
      return;
    }
    // Protection is applied now, with the flags and keys in force at framing time.
    sendMessage(stream, channel, length, data);
    // The data was read in place from the back buffer, so the offset moves only after sendMessage
    // has returned. Once everything is consumed, both offsets return to zero and the full buffer
    // is free without a move.
    stream->backReadOffset += backEntryHeader + length;
    if (stream->backReadOffset == stream->backFill) stream->backFill = stream->backReadOffset = 0;
    sendDataOutStream(stream);
  }
}

void streamServer::checkFlowControlOut(streamInfo* stream) {
  if (usable(stream) && writable(stream->socket)) stream->waitingForWritable = 0;
}

int streamServer::canSendMessage(const streamInfo* stream, int channel) const {
  if (!usable(stream) || !stream->connected || stream->pendingSendBytes > 0 || !stream->negotiated)
    return 0;
  if (!validStreamChannel(channel)) return 0;
  // An allowance below 1 means no limit. With an allowance of 2, two unacknowledged messages hold
  // the channel until messageAck lowers the count.
  const int32_t allowed = stream->outstandingAllowed[channel];
  if (allowed >= 1 && allowed <= stream->outstanding[channel]) return 0;
  // The acknowledgement queue limits sending only when one is set and it is not already trying
  // back acks; then its next free index must not exceed streamAckQueueLimit.
  if (!ackQueue_ || ackQueue_->tryingBackAcks()) return 1;
  return ackQueue_->nextAvailableAckIndex() <= streamAckQueueLimit ? 1 : 0;
}

// Undoes one increment made by sendMessageGNow or parkMessage, which is what lets canSendMessage
// reopen a paced channel.
void streamServer::messageAck(streamInfo* stream, int channel) {
  if (usable(stream) && validStreamChannel(channel)) --stream->outstanding[channel];
}

}  // namespace pendrel
