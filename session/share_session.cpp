// Listening, accepting and connecting out, the session reset and the interrupt-time timer.

#include "session/share_session.h"

#include <cstdio>
#include <cstring>

#include "channels/session_camera.h"
#include "channels/session_sound.h"
#include "foundation/packing.h"
#include "platform/frame_buffer.h"

namespace pendrel {

namespace {

constexpr const char* communicationName = "communication";
constexpr const char* portTestName = "PortTest";
constexpr int portTestChannel = 10;

}  // namespace

int32_t machineKindOf(const char* name) {
  if (std::strcmp(name, "MAC9") == 0) return machineMac9;  // the engine's kinds
  if (std::strcmp(name, "WINDOWS") == 0) return machineWindows;
  if (std::strcmp(name, "PALM") == 0) return machinePalm;
  if (std::strcmp(name, "MACX") == 0) return machineMacX;
  return -1;
}

userTableReader readUsersTable(const shareUsersTable& table) {
  return [&table] {
    std::vector<userCredentials> users;
    users.reserve(static_cast<size_t>(table.numberOfUsers()));
    for (int32_t index = 0; index < table.numberOfUsers(); ++index) {
      const shareUser& user = table.user(index);
      users.push_back({user.name, hasPassword(user.password) ? user.password : "", user.disabled != 0,
                       user.administrator != 0});
    }
    return users;
  };
}

shareSession::shareSession(shareSessionServices services)
    : services_(std::move(services)),
      input_(services_.input, services_.clock),
      tables_(colorTables::create()),
      engine_(std::make_unique<screenEngine>(services_.display, *tables_, services_.report, input_)) {
  engine_->setChangeHints(services_.hints);
  taskHooks_.viewerReady = [this] { return state_.viewingReady && state_.commStream != nullptr; };
  taskHooks_.viewerNegotiating = [this] { return !state_.viewingReady && state_.commStream != nullptr; };
  taskHooks_.maintainMainServer = [this] { maintainServer(); };
}

// The parts attached to the session may be gone by now: the last session ends without them.
shareSession::~shareSession() {
  sessionEndActions_.clear();
  stopSharing();
}

int32_t shareSession::portToListenOn() {
  if (!services_.prefs.prefExists("defaultport")) return defaultSharePort;
  char stored[prefTextSize];
  services_.prefs.getPref("defaultport", stored);
  const int32_t port = services_.prefs.getPref("defaultport", static_cast<int32_t*>(nullptr));
  // Port 0 would take any free port, and a larger number would wrap to another one.
  if (port >= 1 && port <= 65535) return port;
  char text[prefTextSize + 160];
  std::snprintf(text, sizeof text, portOutOfRangeFormat, stored, defaultSharePort);
  services_.report.alertMessage(text);
  return defaultSharePort;
}

bool shareSession::startSharing() {
  // The port may have changed in the setup window; a session reset reuses the port bound here.
  return startSharingOnPort(portToListenOn());
}

bool shareSession::startSharingOnPort(int port) {
  listenPort_ = port;
  initializeCommonWS();
  if (!areWeListening()) return false;
  listenPort_ = listeningPort();
  return true;
}

void shareSession::stopSharing() {
  relistenLater_ = false;
  if (!aServer_) return;
  tellViewerSessionEnds();
  releaseShare();
  deleteServer();
}

void shareSession::endForLostDisplay() {
  relistenLater_ = false;
  if (!aServer_) return;
  tellViewerSessionEnds();
  // The engine and the input sink belong to the display that is gone: nothing of them is
  // released, only the network side is closed.
  deleteServer();
}

void shareSession::disconnectViewer() {
  if (!areWeConnected()) return;
  tellViewerSessionEnds();
  resetSession();
}

void shareSession::tellViewerSessionEnds() {
  // The viewer learns that the host ended the session (type 17) instead of finding a dead
  // connection; what waits in the stream goes out before the socket closes.
  if (!areWeConnected()) return;
  sendDisconnectRequest(state_.commStream);
  aServer_->sendDataOutStream(state_.commStream);
  if (!state_.remoteIsAuthorized) return;
  char line[sessionStringCapacity + 100];
  std::snprintf(line, sizeof line, viewerDisconnectedFormat, state_.connectedUserName, timeText().c_str());
  services_.report.eventMessage(line);
}

void shareSession::initializeCommonWS(bool byDriver) {
  releaseShare();
  services_.display.describe();
  deleteServer();
  aServer_ = std::make_unique<streamServer>(services_.clock, byDriver ? rebuildReport_ : services_.report);
  aServer_->setListenAddress(services_.listenAddress);
  // "listenaddress" names the one local address to listen on (a user who reaches this computer
  // through an SSH tunnel binds to loopback); absent, every interface.
  char listenHost[prefTextSize];
  services_.prefs.getPref("listenaddress", listenHost);
  if (listenHost[0] && std::strcmp(listenHost, "0") != 0) aServer_->setListenHost(listenHost);
  aServer_->setAckBackQueue(this);
  aServer_->setInterruptFlags(&flags_);
  aServer_->setAcceptFilter([this](const char* address) { return acceptConnection(address); });
  // Whatever closes a stream, the protection failure that made it go is reported.
  aServer_->setCloseNotice([this](streamInfo* closed) { reportStreamFailures(closed); });
  listenForStreams();
  // A listener the driver could not open again is tried again every second.
  relistenLater_ = byDriver && !areWeListening();
  relistenAt_ = services_.clock.tickCount() + relistenInterval;
  if (byDriver && areWeListening()) rebuildReport_.failure.clear();
}

void shareSession::relistenIfDue() {
  if (!relistenLater_ || static_cast<int32_t>(services_.clock.tickCount() - relistenAt_) < 0) return;
  initializeCommonWS(true);
}

shareSession::rebuildReporter::rebuildReporter(reporter& to) : to_(to) {}
void shareSession::rebuildReporter::modalMessage(const std::string& text) { failure.raise(to_, text); }
void shareSession::rebuildReporter::alertMessage(const std::string& text) { failure.raise(to_, text); }
void shareSession::rebuildReporter::conditionMessage(const std::string& text) { to_.conditionMessage(text); }
void shareSession::rebuildReporter::eventMessage(const std::string& text) { to_.eventMessage(text); }

void shareSession::deleteServer() {
  if (!aServer_) return;
  bytesSentBefore_ += aServer_->getTotalBytesSentAllStreams();
  bytesReadBefore_ += aServer_->getTotalBytesReadAllStreams();
  interruptEnabled_ = false;
  taskState_.interruptOutstanding = 0;
  engine_->detachStream();
  state_.commStream = nullptr;
  portTestStream_ = nullptr;
  aServer_.reset();
}

void shareSession::listenForStreams() {
  if (aServer_->startServer(listenPort_ < 0 ? defaultSharePort : listenPort_) <= 0) return;
  auto established = [this](streamInfo* stream, const char* name) { incomingEstablished(stream, name); };
  streamOffer* offer = aServer_->streamListen(communicationName, communicationMessageSize,
                                              communicationMessageSize, established);
  offerCommunicationChannels(offer);
  aServer_->streamListen(portTestName, portTestMessageSize, portTestMessageSize, established);
}

channelFunction shareSession::channelHandler(int channel) {
  switch (channel) {
    case startChannel:
      return [this](streamInfo* stream, int, const uint8_t* data, int32_t length) {
        startCallBack(stream, data, length);
      };
    case mouseChannel:
    case keyChannel:
    case wheelChannel:
      return [this](streamInfo* stream, int channel, const uint8_t* data, int32_t length) {
        inputCallBack(stream, channel, data, length);
      };
    case displayChannel:
      // The display channel carries nothing towards the host.
      return [](streamInfo*, int, const uint8_t*, int32_t) {};
    default:
      return [this](streamInfo* stream, int channel, const uint8_t* data, int32_t length) {
        collaborationCallBack(stream, channel, data, length);
      };
  }
}

void shareSession::offerCommunicationChannels(streamOffer* offer) {
  for (int channel = firstSessionChannel; channel <= lastSessionChannel; ++channel)
    aServer_->streamOfferChannel(offer, channel, channelHandler(channel), channelAllowance(channel));
}

void shareSession::addCommunicationChannels(streamInfo* stream) {
  for (int channel = firstSessionChannel; channel <= lastSessionChannel; ++channel)
    aServer_->streamAddChannel(stream, channel, channelHandler(channel), channelAllowance(channel));
}

void shareSession::incomingEstablished(streamInfo* stream, const char* name) {
  if (std::strcmp(name, communicationName) == 0) {
    if (state_.commStream) {
      char line[200];
      std::snprintf(line, sizeof line, secondViewerRefusedFormat, aServer_->peerAddressText(stream).c_str(),
                    timeText().c_str());
      services_.report.eventMessage(line);
      sendUserMessage(stream, secondViewerText, 0);
      sendDisconnectRequest(stream);
      aServer_->setNeedToClose(stream);
      return;
    }
    startChallenge(stream);
  } else if (std::strcmp(name, portTestName) == 0) {
    startPortTest(stream);
  }
}

void shareSession::inputCallBack(streamInfo* stream, int channel, const uint8_t* data, int32_t length) {
  if (!sameStream(stream) || !viewerTrusted()) return;
  switch (channel) {
    case mouseChannel: input_.mouseCallBack(data, length); break;
    case keyChannel: input_.keyCallBack(data, length); break;
    case wheelChannel: input_.wheelCallBack(data, length); break;
    default: break;
  }
}

void shareSession::collaborationCallBack(streamInfo* stream, int channel, const uint8_t* data, int32_t length) {
  if (!sameStream(stream) || !viewerTrusted()) return;
  if (channel < firstSessionChannel || channel > lastSessionChannel || !channelReceivers_[channel]) return;
  channelReceivers_[channel](data, length);
}

void shareSession::setChannelReceiver(int channel, channelReceiver receiver) {
  if (channel < firstSessionChannel || channel > lastSessionChannel) return;
  channelReceivers_[channel] = std::move(receiver);
}

int shareSession::sendOnChannel(int channel, const uint8_t* data, int32_t length) {
  if (!sessionStarted()) return -1;
  return sendOnStream(state_.commStream, channel, data, length);
}

void shareSession::addCollaborationUpkeep(std::function<void()> upkeep) {
  collaborationUpkeep_.push_back(std::move(upkeep));
}

void shareSession::addSessionStartAction(std::function<void()> action) {
  sessionStartActions_.push_back(std::move(action));
}

void shareSession::addSessionEndAction(std::function<void()> action) {
  sessionEndActions_.push_back(std::move(action));
}

void shareSession::startChallenge(streamInfo* stream) {
  state_.commStream = stream;
  std::snprintf(state_.viewerAddress, sizeof state_.viewerAddress, "%s", aServer_->peerAddressText(stream).c_str());
  // The layer never closes the viewer's stream on its own (announceDisconnects is 0), but a
  // record that goes away for any reason must not leave a dangling pointer here, nor leave
  // what this viewer proved to the next one: the session ends on the next tick.
  aServer_->setDeleteCallBack(stream, [this](streamInfo* closed) {
    if (state_.commStream != closed) return;
    state_.commStream = nullptr;
    state_.resetSessionLater = true;
  });
  uniqueString(state_.globalLastChallengeS, sizeof state_.globalLastChallengeS, freshChallengeTick());
  sendPassWordChallenge(stream);
}

// The tick count a challenge carries: never the one of the challenge before, so two
// connections within one tick (or a viewer asking again at once) never see the same text, and
// no answer seen on one connection is good for another.
uint32_t shareSession::freshChallengeTick() {
  uint32_t tick = services_.clock.tickCount();
  if (challengeIssued_ && static_cast<int32_t>(tick - lastChallengeTick_) <= 0) tick = lastChallengeTick_ + 1;
  lastChallengeTick_ = tick;
  challengeIssued_ = true;
  return tick;
}

void shareSession::startPortTest(streamInfo* stream) {
  // The peer's port-test messages carry a byte and a string that prove nothing to us.
  aServer_->streamAddChannel(stream, portTestChannel, [](streamInfo*, int, const uint8_t*, int32_t) {}, 0);
  portTestStream_ = stream;
  const std::string tester = portTestString_ ? portTestString_() : std::string();
  if (tester.empty()) {
    smallAtoZ_.uniqueStringSmallAtoZ(randomTestString_, services_.clock.tickCount());
  } else {
    std::snprintf(randomTestString_, sizeof randomTestString_, "%s", tester.c_str());
  }
  uint8_t message[32];
  int32_t offset = 0;
  stuffChar(message, &offset, 1);
  stuffString(message, &offset, randomTestString_);
  sendOnStream(stream, portTestChannel, message, offset);
}

bool shareSession::connectToViewer(const char* address, int port) {
  if (!aServer_ || state_.commStream) return false;
  streamInfo* stream = aServer_->connectToStreamNoWait(communicationName, address, port,
                                                       communicationMessageSize,
                                                       communicationMessageSize);
  if (!stream) return false;
  addCommunicationChannels(stream);
  state_.commStream = stream;
  state_.challengeOnConnect = true;
  return true;
}

void shareSession::progressOutgoingConnection() {
  streamInfo* stream = state_.commStream;
  if (!aServer_ || !stream || !state_.challengeOnConnect) return;
  if (aServer_->checkConnectionProgress(stream) == 1) {
    // Connected: the opening request went out; the challenge follows as for a viewer that
    // connected to us.
    state_.challengeOnConnect = false;
    startChallenge(stream);
    return;
  }
  if (stream->peerClosed) {
    // The viewer could not be reached: no session began, so nothing is reported.
    state_.challengeOnConnect = false;
    state_.commStream = nullptr;
    aServer_->disconnectNCloseEndpoint(stream);
  }
}

bool shareSession::areWeConnected() const {
  return aServer_ && state_.commStream && state_.commStream->connected;
}

uint64_t shareSession::totalBytesSent() const {
  return bytesSentBefore_ + (aServer_ ? aServer_->getTotalBytesSentAllStreams() : 0);
}

uint64_t shareSession::totalBytesRead() const {
  return bytesReadBefore_ + (aServer_ ? aServer_->getTotalBytesReadAllStreams() : 0);
}

void shareSession::releaseShare() {
  for (const auto& action : sessionEndActions_) action();
  engine_->releaseShare();
  engine_->detachStream();
  input_.releaseInput();
  state_ = shareState{};
  nextAvailableAckIndex_ = 0;
  if (camera_) camera_->eraseCameraBuffers();
  if (sound_) sound_->microphoneLevel = sound_->speakerLevel = 0;
}

void shareSession::resetSession() {
  releaseShare();
  deleteServer();
  initializeCommonWS(true);
}

// ---- interrupt-time timer

void shareSession::setCallBack() {
  interruptEnabled_ = true;
  myDelay_ = viewingTaskDelay;
}

void shareSession::taskFunction() {
  if (!interruptEnabled_ || taskState_.interruptOutstanding) return;
  taskState_.interruptOutstanding = 1;
  deferredProc();
}

void shareSession::deferredProc() {
  deferredTaskContext context{flags_, taskState_, services_.clock, taskHooks_, engine_.get()};
  pendrel::deferredProc(context);
}

}  // namespace pendrel
