// Connecting, polling, ending, and the requests a viewer sends to the host.

#include "tools/viewer/viewer_session.h"

#include <cstring>

#include "channels/sound_samples.h"
#include "platform/tcp_round_trip.h"
#include "channels/text_messages.h"
#include "screen/tile_decoder.h"

namespace pendrel {

namespace {

// Owns the life of a viewer's connection: it starts one by dialling, listening or relay, reads it
// in poll(), and closes it through end(). The three ways of starting share prepare(),
// adoptStream() and addChannels(), after which the channel callbacks feed the session and poll()
// calls negotiate() for the steps that became due. If the host's challenge cannot be answered with
// the password, or a fresh connection is turned away, the session leaves its stream and dials
// again while the caller sees one continuing session. The request methods at the end pack a
// message and pass it to sendRaw().
constexpr const char* communicationName = "communication";
// A challenge the password cannot answer comes about once in sixty; this many in a row
// means something else is wrong, and the answer goes out so the host says what.
constexpr int32_t freshChallengeLimit = 16;

}  // namespace

// Coordinates outside the picture give 0, which is also a possible pixel value. Wider pixels are
// copied out with memcpy because their address need not be aligned, and they come back in the
// machine's byte order.
uint32_t viewerPicture::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* at = pixels.data() + static_cast<size_t>(y) * rowBytes() + static_cast<size_t>(x) * bytesPerPixel();
  switch (bytesPerPixel()) {
    case 1: return at[0];
    case 2: {
      uint16_t value;
      std::memcpy(&value, at, 2);
      return value;
    }
    default: {
      uint32_t value;
      std::memcpy(&value, at, 4);
      return value;
    }
  }
}

viewerSession::viewerSession(tickClock& clock, reporter& report)
    : clock_(clock),
      report_(report),
      server_(std::make_unique<streamServer>(clock, report)),
      decoder_(std::make_unique<tileDecoder>()),
      files_(std::make_unique<viewerFiles>(*this)),
      soundSamples_(soundBufferBytes),
      soundMessage_(soundMessageCapacity),
      cameraDecoder_(std::make_unique<cameraFrameDecoder>()),
      cameraEncoder_(std::make_unique<cameraFrameEncoder>()),
      cameraPicture_(cameraPixels),
      ownCameraPicture_(cameraPixels),
      cameraMessage_(cameraMessageCapacity),
      sectionScratch_(static_cast<size_t>(cameraPixels) * 2) {
  fillPictureWithRowNumbers(cameraPicture_.data());
}

// Defined here, where tileDecoder is a complete type. The header only declares it, and unique_ptr
// needs the full type to delete it.
viewerSession::~viewerSession() = default;

// Shared by the three ways to start. Null user or password becomes an empty string, and the pacing
// starts over so no measurement of an earlier link counts.
void viewerSession::prepare(const char* user, const char* password, const viewerWishes& wishes) {
  wishes_ = wishes;
  pacing_.reset();
  user_ = user ? user : "";
  sessionPassWord(password ? password : "", passWord_);
}

bool viewerSession::connect(const char* host, int port, const char* user, const char* password,
                            const viewerWishes& wishes) {
  // Nothing sets phase_ back to idle, so one object runs one session; a second start returns false
  // and changes nothing.
  if (phase_ != viewerPhase::idle) return false;
  prepare(user, password, wishes);
  // Kept with the port so that startFreshConnectionWhenDue() can dial the same host again.
  host_ = host ? host : "";
  port_ = port;
  streamInfo* stream = server_->connectToStreamNoWait(communicationName, host, port, communicationMessageSize,
                                                      communicationMessageSize);
  if (!stream) {
    end("the connection could not be started");
    return false;
  }
  adoptStream(stream);
  addChannels();
  phase_ = viewerPhase::connecting;
  return true;
}

// host_ stays empty here, which is how reconnectForFreshChallenge() knows there is no address to
// dial.
bool viewerSession::waitForHost(int port, const char* user, const char* password, const viewerWishes& wishes,
                                uint32_t address) {
  if (phase_ != viewerPhase::idle) return false;
  prepare(user, password, wishes);
  server_->setListenAddress(address);
  server_->streamListen(communicationName, communicationMessageSize, communicationMessageSize,
                                             [this](streamInfo* stream, const char*) {
                                               // Only one host is viewed at a time: a further
                                               // connection is marked for closing and the first
                                               // keeps its stream.
                                               if (stream_) {
                                                 server_->setNeedToClose(stream);
                                                 return;
                                               }
                                               adoptStream(stream);
                                               addChannels();
                                             });
  // A result of zero or less counts as failure and leaves the session ended, not idle.
  if (server_->startServer(port) <= 0) {
    end("the port could not be opened");
    return false;
  }
  phase_ = viewerPhase::connecting;
  return true;
}

bool viewerSession::viewRelayed(relayRoute& route, const char* user, const char* password, const viewerWishes& wishes) {
  if (phase_ != viewerPhase::idle) return false;
  prepare(user, password, wishes);
  adoptStream(server_->makeRelayedStream(communicationName, communicationMessageSize, communicationMessageSize, &route));
  addChannels();
  phase_ = viewerPhase::connecting;
  return true;
}

void viewerSession::deliverRelayed(int channel, const uint8_t* data, int32_t length) {
  // The channel indexes channelCallBack below, so it is checked first. A stream that is not
  // relayed gets its data from the server's poll and is turned away here.
  if (!stream_ || stream_->route != 1 || channel < 0 || channel >= streamChannelCount || length < 0) return;
  // A relayed stream gets no heartbeats: what arrives keeps it alive.
  stream_->lastReceiveTick = stream_->lastSendTick = clock_.tickCount();
  const channelFunction& handler = stream_->channelCallBack[channel];
  // A channel without a handler drops its data.
  if (handler) handler(stream_, channel, data, length);
}

void viewerSession::adoptStream(streamInfo* stream) {
  stream_ = stream;
  // The server can delete the stream by itself, and stream_ must not outlive it. The comparison
  // matters after a reconnect: the old stream may go away once a new one is adopted, and that must
  // not clear the new pointer.
  server_->setDeleteCallBack(stream_, [this](streamInfo* closed) {
    if (closed == stream_) stream_ = nullptr;
  });
}

// Handlers belong to a stream, not to the session, so this has to run again for each stream
// adopted, including the fresh ones after a reconnect.
void viewerSession::addChannels() {
  server_->streamAddChannel(stream_, startChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              startCallBack(data, length);
                            },
                            0);
  server_->streamAddChannel(stream_, displayChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              displayCallBack(data, length);
                            },
                            0);
  server_->streamAddChannel(stream_, drawChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              whiteboard_.drawCallBack(data, length);
                            },
                            0);
  server_->streamAddChannel(stream_, textCTChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              whiteboard_.textCTCallBack(data, length);
                            },
                            0);
  server_->streamAddChannel(stream_, soundChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              soundCallBack(data, length);
                            },
                            channelAllowance(soundChannel));
  server_->streamAddChannel(stream_, cameraChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              cameraCallBack(data, length);
                            },
                            channelAllowance(cameraChannel));
  server_->streamAddChannel(stream_, fileChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              files_->fileCallBack(data, length);
                            },
                            channelAllowance(fileChannel));
  server_->streamAddChannel(stream_, textChannel,
                            [this](streamInfo*, int, const uint8_t* data, int32_t length) {
                              textCallBack(data, length);
                            },
                            0);
}

// The order of the checks decides what happens and which end reason is given: a pending reconnect
// first, then connection progress, reading, a lost stream, protection failures, a refused
// reconnect, the host's goodbye, and only then the negotiation and periodic work.
void viewerSession::poll() {
  if (phase_ == viewerPhase::idle || phase_ == viewerPhase::ended) return;
  if (freshConnection_ != freshConnectionWait::none) {
    server_->poll();  // hears the host close the connection we left
    startFreshConnectionWhenDue();
    // While the wait lasts, none of the checks below may run, or the host closing the old
    // connection would end the session.
    if (freshConnection_ != freshConnectionWait::none || phase_ == viewerPhase::ended) return;
  }
  if (stream_ && !stream_->connected && server_->checkConnectionProgress(stream_) != 1) {
    // The retry is asked before giving up; when it returns true, the next polls wait out a pause
    // instead.
    if (stream_->peerClosed && !retryRefusedFreshConnection()) end("the host could not be reached");
    return;
  }
  server_->poll();
  // A pass reads at most twenty times, ten frames or so; while more wait, read on, so a
  // picture the host sends without a limit arrives in one poll instead of ten frames a poll.
  constexpr int moreReadPasses = 64;
  // The phase and stream_ are tested again on each pass because a callback can end the session or
  // the server can delete the stream in between.
  for (int pass = 0; pass < moreReadPasses && phase_ != viewerPhase::ended && stream_ && stream_->dataWaiting; ++pass)
    server_->poll();
  if (phase_ == viewerPhase::ended) return;
  // A listening viewer has no stream until a host connects, so a missing stream is no loss yet.
  if (!stream_ && server_->areWeListening() && phase_ == viewerPhase::connecting) return;  // still waiting
  if (!stream_) {
    end("the connection was closed");
    return;
  }
  // Comes before the remote-close check so that the more telling reason is reported when both
  // hold.
  if (stream_->failures.any()) {
    end(protectionFailureTexts(stream_).front());
    return;
  }
  // Has to precede the remoteDisconnected check: a host that turns us away may also close, and
  // that would end the session instead of retrying.
  if (retryRefusedReconnect_) {
    retryRefusedReconnect_ = false;
    hostEndedSession_ = false;
    if (reconnectForFreshChallenge()) return;
  }
  if (stream_->remoteDisconnected) {
    end(hostEndedSession_ ? hostEndedSessionText : "the host closed the connection");
    return;
  }
  negotiate();
  if (phase_ == viewerPhase::ready && wishes_.fitAllowanceToLink) fitAllowanceToLink();
  whiteboard_.varerOrudPeriodic(tickMilliseconds(clock_.tickCount()));
  files_->poll();
}

void viewerSession::fitAllowanceToLink() {
  // Ten measurements a second are plenty for a decision that takes a second or more.
  constexpr uint32_t measureEveryTicks = 6;
  const uint32_t now = clock_.tickCount();
  // Unsigned subtraction stays right when the tick counter wraps: last 0xFFFFFFFE and now 4 give
  // 6, which is due.
  if (now - lastRoundTripTick_ < measureEveryTicks) return;
  // Set before measuring, so a source that has no figure is also asked only at this pace.
  lastRoundTripTick_ = now;
  uint32_t roundTrip = 0;
  const bool measured =
      roundTripSource_ ? roundTripSource_(roundTrip) : stream_ && tcpRoundTripMicroseconds(stream_->socket, roundTrip);
  if (!measured) return;
  // Only a change of setting is sent; a measurement that confirms the current one costs no
  // message.
  switch (pacing_.note(roundTrip, now)) {
    case linkPacing::change::toSlowLink: sendSlowOptimization(true); break;
    case linkPacing::change::toNoLimit: sendSlowOptimization(false); break;
    case linkPacing::change::none: break;
  }
}

void viewerSession::end(const std::string& reason) {
  // The first reason wins. Later calls neither replace it nor raise the event again.
  if (phase_ == viewerPhase::ended) return;
  phase_ = viewerPhase::ended;
  endReason_ = reason;
  if (stream_) {
    streamInfo* closing = stream_;
    // Cleared before closing, so that the delete callback, or anything called during the close, no
    // longer finds a stream to use.
    stream_ = nullptr;
    server_->disconnectNCloseEndpoint(closing);
  }
  // Last, when phase_ and endReason_ are already set and a handler can read them.
  if (events_.sessionEnded) events_.sessionEnded(reason.c_str());
}

void viewerSession::disconnect() {
  uint8_t message[8];
  sendStart(message, packDisconnectRequest(message));
  // Pushes the queued request towards the socket before end() closes it. Without a stream the send
  // does nothing and the session still ends.
  if (stream_) server_->sendDataOutStream(stream_);
  end("disconnected by the viewer");
}

// The host's challenge gives our digest too few bytes before a zero to prove the password:
// say goodbye on this connection and ask again on a new one, without troubling the user.
// The new connection waits until the host has closed this one: a host ends the session it
// was in and starts listening afresh, and a connection made before that would be taken
// into the session being ended, or turned away as a second viewer.
bool viewerSession::reconnectForFreshChallenge() {
  // host_ is empty for reverse and relayed sessions, which cannot dial. The caller then carries on
  // with the connection it has.
  if (host_.empty() || freshChallengeReconnects_ >= freshChallengeLimit) return false;
  uint8_t message[8];
  sendStart(message, packDisconnectRequest(message));
  if (stream_) server_->sendDataOutStream(stream_);
  // Forgets the old challenge, so answerAgain() during the wait does not schedule an answer to it.
  hostChallenge_[0] = 0;
  answerChallengeLater_ = false;
  ++freshChallengeReconnects_;
  refusedFreshConnections_ = 0;
  // A host that has not closed within a second is left without waiting any longer.
  constexpr uint32_t hostCloseWaitTicks = 60;
  freshConnection_ = freshConnectionWait::hostClose;
  // This is the latest tick to wait for; the host's close can start the new connection earlier.
  freshConnectionTick_ = clock_.tickCount() + hostCloseWaitTicks;
  return true;
}

// Between closing the old session and listening again a host may refuse connections for a
// moment: a refused fresh connection is tried again a little later, for about a second.
bool viewerSession::retryRefusedFreshConnection() {
  constexpr int32_t refusedRetryLimit = 10;
  constexpr uint32_t refusedRetryPauseTicks = 6;
  // Applies only to connections made for a fresh challenge. A first attempt that fails is reported
  // at once, and so is the eleventh refusal in a row.
  if (freshChallengeReconnects_ == 0 || weAreAuthorized_ || refusedFreshConnections_ >= refusedRetryLimit)
    return false;
  ++refusedFreshConnections_;
  freshConnection_ = freshConnectionWait::pause;
  freshConnectionTick_ = clock_.tickCount() + refusedRetryPauseTicks;
  return true;
}

void viewerSession::startFreshConnectionWhenDue() {
  // A stream the server has already deleted counts as closed too.
  const bool hostClosed = !stream_ || stream_->remoteDisconnected || stream_->peerClosed;
  // The signed difference keeps the comparison right across a counter wrap: with the due tick at 5
  // and now 0xFFFFFFFF it is -6, so not due yet.
  const bool due = static_cast<int32_t>(clock_.tickCount() - freshConnectionTick_) >= 0;
  // Only the hostClose wait may finish early. During a pause the refused stream is closed already,
  // so without this distinction the retries would follow each other with no gap.
  if (!due && !(freshConnection_ == freshConnectionWait::hostClose && hostClosed)) return;
  freshConnection_ = freshConnectionWait::none;
  // The goodbye belonged to the connection being left and must not colour the end reason of the
  // new one.
  hostEndedSession_ = false;
  if (stream_) {
    streamInfo* leaving = stream_;
    // Cleared before the close for the same reason as in end().
    stream_ = nullptr;
    server_->disconnectNCloseEndpoint(leaving);
  }
  streamInfo* stream = server_->connectToStreamNoWait(communicationName, host_.c_str(), port_,
                                                      communicationMessageSize, communicationMessageSize);
  if (!stream) {
    end("the connection could not be started");
    return;
  }
  adoptStream(stream);
  addChannels();
  // Back to connecting, so that poll() watches the progress and negotiate() moves on to proving as
  // it did the first time.
  phase_ = viewerPhase::connecting;
}

void viewerSession::answerAgain(const char* password) {
  sessionPassWord(password ? password : "", passWord_);
  // An empty challenge means the host has not asked yet; the new password is then simply used when
  // it does. Otherwise the answer goes out at the next negotiate().
  if (hostChallenge_[0]) answerChallengeLater_ = true;
}

// Unlike answerAgain(), this schedules no answer, so it has an effect on the proof only before the
// challenge is answered.
void viewerSession::setCredentials(const char* user, const char* password) {
  user_ = user ? user : "";
  sessionPassWord(password ? password : "", passWord_);
}

int viewerSession::sendRaw(int channel, const uint8_t* data, int32_t length) {
  // The request methods end up here, so each returns -1 when there is no stream.
  if (!stream_) return -1;
  return server_->sendMessageG(stream_, channel, length, data);
}

int viewerSession::sendStart(const uint8_t* data, int32_t length) { return sendRaw(startChannel, data, length); }

// Acknowledgements travel on the start channel and name the channel they are for; they are not
// sent on that channel itself.
int viewerSession::sendAck(int channel) {
  uint8_t message[8];
  return sendStart(message, packAck(message, channel));
}

int viewerSession::sendMouse(int32_t x, int32_t y, int32_t buttons) {
  uint8_t message[16];
  // packMouse fills the buffer and returns its length; both happen before sendRaw is entered.
  return sendRaw(mouseChannel, message, packMouse(message, x, y, buttons, false, 0));
}

int viewerSession::sendMouseWithModifiers(int32_t x, int32_t y, int32_t buttons, int32_t modifiers) {
  uint8_t message[16];
  return sendRaw(mouseChannel, message, packMouse(message, x, y, buttons, true, modifiers));
}

int viewerSession::sendKey(int32_t character, int32_t modifiers) {
  uint8_t message[16];
  // The character and the special-key code are separate fields, and the one not used is 0;
  // sendSpecialKey() does the reverse.
  return sendRaw(keyChannel, message, packKey(message, character, 0, true, modifiers));
}

int viewerSession::sendKeyWithoutModifiers(int32_t character) {
  uint8_t message[16];
  return sendRaw(keyChannel, message, packKey(message, character, 0, false, 0));
}

int viewerSession::sendSpecialKey(int32_t code, int32_t modifiers) {
  uint8_t message[16];
  return sendRaw(keyChannel, message, packKey(message, 0, code, true, modifiers));
}

int viewerSession::sendWheel(int32_t delta) {
  uint8_t message[16];
  return sendRaw(wheelChannel, message, packWheel(message, delta));
}

int viewerSession::sendRefresh(int32_t x, int32_t y, int32_t width, int32_t height) {
  uint8_t message[16];
  return sendStart(message, packRefreshRectangle(message, {x, y, width, height}));
}

int viewerSession::sendZoom(int32_t factor) {
  uint8_t message[8];
  return sendStart(message, packZoom(message, factor));
}

int viewerSession::sendResolution(int32_t bits, bool grey) {
  uint8_t message[8];
  return sendStart(message, packResolution(message, {bits, grey ? 1 : 0}));
}

int viewerSession::sendCompressionLevel(int32_t level) {
  uint8_t message[8];
  return sendStart(message, packCompressionLevel(message, level));
}

int viewerSession::sendPause(bool paused) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, pauseDisplayType, paused ? 1 : 0));
}

int viewerSession::sendPaste(const char* text) {
  uint8_t message[sessionMessageCapacity];
  return sendStart(message, packPasteText(message, text));
}

int viewerSession::sendCopyRequest() {
  uint8_t message[8];
  return sendStart(message, packCopyRequest(message));
}

// Called by fitAllowanceToLink() when the pacing changes its mind, and open to callers as well.
int viewerSession::sendSlowOptimization(bool on) {
  uint8_t message[8];
  return sendStart(message, packSlowOptimization(message, on));
}

int viewerSession::sendInstantMessage(const char* text) {
  uint8_t message[textMessageCapacity];
  return sendRaw(textChannel, message, packInstantMessage(message, instantMessageType, text));
}

int viewerSession::sendUserIsTyping() {
  uint8_t message[4];
  return sendRaw(textChannel, message, packUserIsTyping(message));
}

void viewerSession::textCallBack(const uint8_t* data, int32_t length) {
  receivedText message;
  if (!readTextMessage(data, length, message)) return;
  if (message.type == userIsTypingType) {
    ++typingNotices_;
    if (events_.friendTyping) events_.friendTyping();
    return;
  }
  // Only an original message is echoed. Echoing an echo would send the same text back and forth
  // between two ends without end.
  if (message.type == instantMessageType) {
    uint8_t echo[textMessageCapacity];
    sendRaw(textChannel, echo, packInstantMessage(echo, instantMessageEchoType, message.echo));
  }
  // Kept whether or not a handler is set, echoes included; the type tells them apart.
  instantMessages_.push_back({message.type, message.text});
  if (events_.instantMessage) events_.instantMessage(message.text, message.type == instantMessageEchoType);
}

int viewerSession::sendPointerWish(bool on) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, sendPointerType, on ? 1 : 0));
}

}  // namespace pendrel
