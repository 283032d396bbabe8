// The host's channel-1 senders and the acknowledgement back-queue. Every sender follows one
// rule: freezeForMaintain is raised while it packs and sends; without aServer nothing goes
// out; inside the interrupt-time task the message waits in the stream's back buffer.

#include <cstring>

#include "platform/frame_buffer.h"
#include "session/protection_wishes.h"
#include "session/share_session.h"

namespace pendrel {

namespace {

// A scope object lowers the count on every way out of a sender, the early return of -1 included.
// Because freezeForMaintain is a count and not a switch, an inner scope that ends leaves an outer
// hold in force.
struct freezeScope {
  explicit freezeScope(interruptFlags& flags) : flags_(flags) { ++flags_.freezeForMaintain; }
  ~freezeScope() { --flags_.freezeForMaintain; }
  interruptFlags& flags_;
};

}  // namespace

// The result is the server's own, or -1 when there is no server or no stream. The server's calls
// take length before data, the reverse of this method's order.
int shareSession::sendOnStream(streamInfo* stream, int channel, const uint8_t* data, int32_t length) {
  freezeScope freeze(flags_);
  if (!aServer_ || !stream) return -1;
  return flags_.insideInterrupt ? aServer_->sendMessageWithBack(stream, channel, length, data)
                                : aServer_->sendMessageG(stream, channel, length, data);
}

// Between sessions commStream is null, so the senders built on this return -1 then.
int shareSession::sendStart(const uint8_t* data, int32_t length) {
  return sendOnStream(state_.commStream, startChannel, data, length);
}

// The stream is a parameter because a second viewer is turned away on its own stream while
// commStream still belongs to the first.
int shareSession::sendUserMessage(streamInfo* stream, const char* text, int32_t flag) {
  uint8_t message[sessionMessageCapacity];
  return sendOnStream(stream, startChannel, message, packUserMessage(message, text, flag));
}

// globalLastChallengeS must be filled before this call; startChallenge writes a fresh text there
// first.
int shareSession::sendPassWordChallenge(streamInfo* stream) {
  uint8_t message[sessionMessageCapacity];
  return sendOnStream(stream, startChannel, message,
                      packPassWordChallenge(message, state_.globalLastChallengeS));
}

// The password itself is not packed: the message gets a 16-byte digest made from the peer's
// challenge, the user name and the password.
int shareSession::sendPassWordResponseMD5(const char* challenge) {
  uint8_t digest[16];
  passWordResponseDigest(challenge, state_.desktopUserName, state_.globalPassWord, digest);
  uint8_t message[sessionMessageCapacity];
  return sendStart(message, packPassWordResponse(message, digest));
}

int shareSession::sendPassWordStatus(bool accepted) {
  uint8_t message[8];
  return sendStart(message, packPassWordStatus(message, accepted));
}

int shareSession::sendPassWordEmploy(bool on) {
  uint8_t message[8];
  return sendStart(message, packPassWordEmploy(message, on));
}

// The wishes are worked out from the preferences at each send, so a changed preference shows in
// the next message.
int shareSession::sendSecurityFeatures() {
  uint8_t message[8];
  return sendStart(message, packSecurityFeatures(message, hostProtectionWishes(services_.prefs, false)));
}

int shareSession::sendActivateSecurityFeatures() {
  uint8_t message[8];
  return sendStart(message, packBareMessage(message, activateSecurityFeaturesType));
}

// describe() has to come before the layout is read, since width and height are taken from what
// layout() returns afterwards.
int shareSession::sendScreenDimensions() {
  services_.display.describe();
  const frameBufferLayout& layout = services_.display.layout();
  uint8_t message[sessionMessageCapacity];
  return sendStart(message, packScreenDimensions(message, static_cast<int32_t>(layout.width),
                                                 static_cast<int32_t>(layout.height), hostMachineType));
}

// This hands over the message but closes nothing. A caller that closes the stream next must flush
// it first, as tellViewerSessionEnds does.
int shareSession::sendDisconnectRequest(streamInfo* stream) {
  uint8_t message[8];
  return sendOnStream(stream, startChannel, message, packDisconnectRequest(message));
}

int shareSession::sendCopiedTextToViewer(const char* text) {
  uint8_t message[sessionMessageCapacity];
  return sendStart(message, packCopiedText(message, text));
}

int shareSession::sendUpdateDisplay(bool paused) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, pauseDisplayType, paused ? 1 : 0));
}

int shareSession::sendWillPlaySound(bool yes) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, willPlaySoundType, yes ? 1 : 0));
}

int shareSession::sendWillPlayVideo(bool yes) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, willPlayVideoType, yes ? 1 : 0));
}

// The depth is passed on as a number, so 16 stays 16, unlike the yes/no senders, which pass 1 or
// 0.
int shareSession::sendRemoteCameraDepth(int32_t depth) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, cameraDepthType, depth));
}

int shareSession::sendSupports24BitRes() {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, supports24BitResType, 1));
}

int shareSession::sendSupportsScreenSync(bool yes) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, supportsScreenSyncType, yes ? 1 : 0));
}

int shareSession::sendSupportsPalmVideo() {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, supportsPalmVideoType, 1));
}

int shareSession::sendSupportsPalmVideo2() {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, supportsPalmVideo2Type, 1));
}

// File manager messages travel on fileChannel, so this bypasses sendStart, which is tied to
// startChannel.
int shareSession::sendSupportsFileManager() {
  uint8_t message[8];
  return sendOnStream(state_.commStream, fileChannel, message,
                      packCharMessage(message, supportsFileManagerType, 2));
}

int shareSession::sendSupportsFileManagerPalm() {
  uint8_t message[8];
  return sendOnStream(state_.commStream, fileChannel, message,
                      packCharMessage(message, supportsFileManagerPalmType, 1));
}

// The acknowledgement goes out at once only if the stream can take it and the interrupt-time task
// is not running. Otherwise the channel number is kept for drainAcknowledgements.
void shareSession::sendAck(int channel) {
  uint8_t message[8];
  const int32_t length = packAck(message, channel);
  if (aServer_ && aServer_->canSendMessage(state_.commStream, startChannel) && !flags_.insideInterrupt) {
    sendStart(message, length);
    return;
  }
  // The index is both the number waiting and the next free slot. With 100 slots, entries 0 to 99
  // fit; at index 100 an alert is raised and the acknowledgement is not stored.
  if (nextAvailableAckIndex_ >= ackBackBufferSize) {
    services_.report.alertMessage(backAckOverflowText);
    return;
  }
  ackBackBuffer_[nextAvailableAckIndex_++] = channel;
}

// Each pass flushes the stream, then sends one acknowledgement if there is room. Whatever does not
// fit stays buffered for a later call.
void shareSession::drainAcknowledgements() {
  if (nextAvailableAckIndex_ == 0) return;
  // The server's pacing test reads this flag through ackBackQueue, so it must stay raised for the
  // whole loop and be lowered after it.
  tryingBackAcks_ = true;
  for (;;) {
    if (aServer_ && state_.commStream) aServer_->sendDataOutStream(state_.commStream);
    if (nextAvailableAckIndex_ == 0 || !aServer_ ||
        !aServer_->canSendMessage(state_.commStream, startChannel))
      break;
    // Most recently buffered first, each as its own message.
    uint8_t message[8];
    // With channels 4, 6 and 11 buffered the index is 3, and the order sent is 11, 6, 4. Lowering
    // the index first both finds the last entry and removes it.
    const int32_t length = packAck(message, ackBackBuffer_[--nextAvailableAckIndex_]);
    sendStart(message, length);
  }
  tryingBackAcks_ = false;
}

}  // namespace pendrel
