// The rendezvous client's connection: connecting without blocking (a bounded attempt per
// port, driven from the ticks), the tick itself, losing the stream and the reconnect.

#include "rendezvous/rendezvous_client.h"

#include "rendezvous/rendezvous_messages.h"

#include <cstdlib>


namespace pendrel {

namespace {

// The stream layer reports connect failures as modal messages; for the service connection
// they would stop the program on every reconnect attempt, so they become alert lines.
class quietReporter final : public reporter {
 public:
  // Keeps only a reference, so the wrapped reporter must outlive this one.
  explicit quietReporter(reporter& report) : report_(report) {}
  void modalMessage(const std::string& text) override { report_.alertMessage(text); }
  void alertMessage(const std::string& text) override { report_.alertMessage(text); }

 private:
  reporter& report_;
};

// Clears the flag on every way out of the scope. It does not restore an earlier value, so scopes
// on the same flag must not nest; maintainClient checks the flag first.
struct insideScope {
  explicit insideScope(bool& inside) : inside_(inside) { inside_ = true; }
  ~insideScope() { inside_ = false; }
  bool& inside_;
};

}  // namespace

rendezvousClient::rendezvousClient(rendezvousServices services)
    : services_(services), serverReport_(std::make_unique<quietReporter>(services_.report)) {
  clientServer_ = std::make_unique<streamServer>(services_.clock, *serverReport_);
  clientServer_->announceDisconnects = 1;
  clientServer_->setListenAddress(services_.listenAddress);
  reversePort();  // the port tester's settings: created when missing
}

rendezvousClient::~rendezvousClient() {
  // Closing the streams calls their delete functions, which must not reach a half-gone client.
  if (ourMainStream_) clientServer_->setDeleteCallBack(ourMainStream_, nullptr);
  ourMainStream_ = nullptr;
  clientServer_.reset();
}

// A missing setting and an empty one both give the default host.
std::string rendezvousClient::serviceHost() const {
  char host[prefTextSize] = {};
  if (!services_.prefs.prefExists(serviceHostKey)) return serviceHostDefault;
  services_.prefs.getPref(serviceHostKey, host);
  return host[0] ? host : serviceHostDefault;
}

// A configured port from 1 to 65535 is the only one tried. Anything else, such as 0 or 70000,
// gives the two defaults in order.
std::vector<int32_t> rendezvousClient::servicePorts() const {
  if (!services_.prefs.prefExists(servicePortKey)) return {servicePortFirst, servicePortSecond};
  const int32_t port = services_.prefs.getPref(servicePortKey, static_cast<int32_t*>(nullptr));
  if (port <= 0 || port > 65535) return {servicePortFirst, servicePortSecond};
  return {port};
}

int32_t rendezvousClient::reversePort() {
  if (!services_.prefs.prefExists(reversePortKey)) services_.prefs.setPref(reversePortKey, reversePortDefault);
  return services_.prefs.getPref(reversePortKey, static_cast<int32_t*>(nullptr));
}

// ---- connecting

void rendezvousClient::startConnect(connectPurpose purpose) {
  if (attempt_.active) {
    // A Login or Create while an attempt runs takes the attempt over.
    if (purpose != connectPurpose::reconnect) attempt_.purpose = purpose;
    return;
  }
  attempt_ = connectAttempt{};
  attempt_.active = true;
  attempt_.purpose = purpose;
  attempt_.ports = servicePorts();
  if (!tryNextPort()) connectFailed();
}

// Starts at the current portIndex and skips ports where no attempt could begin. True means an
// attempt is under way, not that it connected. The index stays on that port, so progressConnect
// must advance it before calling again.
bool rendezvousClient::tryNextPort() {
  const std::string host = serviceHost();
  for (; attempt_.portIndex < attempt_.ports.size(); ++attempt_.portIndex) {
    streamInfo* stream = clientServer_->connectToStreamNoWait(corvaneStreamName, host.c_str(),
                                                              attempt_.ports[attempt_.portIndex], serviceStreamSize,
                                                              serviceStreamSize);
    if (!stream) continue;
    attempt_.stream = stream;
    attempt_.started = services_.clock.tickCount();
    // If the stream goes away during the attempt, the pointer becomes null and progressConnect
    // treats the port as failed.
    clientServer_->setDeleteCallBack(stream, [this](streamInfo* gone) {
      if (gone == attempt_.stream) attempt_.stream = nullptr;
    });
    return true;
  }
  return false;
}

void rendezvousClient::progressConnect() {
  if (!attempt_.active) return;
  streamInfo* stream = attempt_.stream;
  if (stream && clientServer_->checkConnectionProgress(stream) == 1) {
    attachServiceStream(stream);
    return;
  }
  const bool failed = !stream || stream->peerClosed;
  // With a start at tick 1000 the attempt still waits at 1180 and is given up at 1181.
  if (!failed && services_.clock.tickCount() - attempt_.started <= serviceConnectWait) return;
  if (stream) {
    // Pointer and callback are cleared before the close, so this deliberate close is not reported
    // back as a loss.
    attempt_.stream = nullptr;
    clientServer_->setDeleteCallBack(stream, nullptr);
    clientServer_->disconnectNCloseEndpoint(stream);
  }
  ++attempt_.portIndex;
  if (!tryNextPort()) connectFailed();
}

void rendezvousClient::attachServiceStream(streamInfo* stream) {
  // Read before the reset on the next line wipes it; the rest of the method depends on it.
  const connectPurpose purpose = attempt_.purpose;
  attempt_ = connectAttempt{};
  ourMainStream_ = stream;
  loggedIn_ = false;
  // Each new stream starts unproven, whatever the previous one had shown.
  serviceProven_ = false;
  automaticLogin_ = purpose == connectPurpose::reconnect;
  // Replaces the attempt's callback: from now on a loss means the service connection ended, with
  // its message and window changes.
  clientServer_->setDeleteCallBack(stream, [this](streamInfo* gone) { streamBeingDeleted(gone); });
  clientServer_->streamAddChannel(
      stream, corvaneChannel,
      [this](streamInfo* from, int, const uint8_t* data, int32_t length) { corvaneMessageCallBack(from, data, length); },
      0);
  sendVersionNumber();
  if (purpose == connectPurpose::create) {
    stream->rendezvous.creatingAccount = 1;
    sendCreateNewUser(pendingCreateName_, pendingCreatePassword_);
    pendingCreatePassword_.clear();
  } else if (purpose == connectPurpose::reconnect) {
    services_.report.alertMessage("Re-Connected to Corvane on " + timeText() + ".");
  }
}

// A failed login gives an alert line and a failed create a dialog, while a failed reconnect stays
// silent because automaticReconnect tries again. The attempt is reset before the dialog appears,
// so a new one can start.
void rendezvousClient::connectFailed() {
  const connectPurpose purpose = attempt_.purpose;
  attempt_ = connectAttempt{};
  if (purpose == connectPurpose::login) services_.report.alertMessage(couldNotConnectText);
  if (purpose == connectPurpose::create) {
    pendingCreatePassword_.clear();
    services_.dialogs.askok(couldNotConnectText);
  }
}

// Runs for streams lost without closeServiceStream, which removes this callback first. The pointer
// is cleared before the view is called, so the view already finds the client disconnected.
// shouldWeBeConnected_ is left alone, which lets automaticReconnect act.
void rendezvousClient::streamBeingDeleted(streamInfo* stream) {
  if (stream == testPortStream_) testPortStream_ = nullptr;
  if (stream != ourMainStream_) return;
  ourMainStream_ = nullptr;
  loggedIn_ = false;
  roomShowing_ = false;
  view_->hideFriendsWindow();
  view_->hideRoomWindows();
  services_.report.alertMessage("The connection to Corvane has been terminated on " + timeText() + ".");
  view_->showLoginWindow();
  closePortTester();
  view_->hidePortTesterWindow();
}

// Ends a running attempt as well as the open stream, without the messages and window changes of a
// lost connection.
void rendezvousClient::closeServiceStream() {
  if (attempt_.active) {
    if (attempt_.stream) {
      clientServer_->setDeleteCallBack(attempt_.stream, nullptr);
      clientServer_->disconnectNCloseEndpoint(attempt_.stream);
    }
    attempt_ = connectAttempt{};
  }
  if (!ourMainStream_) return;
  streamInfo* stream = ourMainStream_;
  ourMainStream_ = nullptr;
  loggedIn_ = false;
  clientServer_->setDeleteCallBack(stream, nullptr);
  clientServer_->disconnectNCloseEndpoint(stream);
}

void rendezvousClient::automaticReconnect() {
  if (!shouldWeBeConnected_ || ourMainStream_ || attempt_.active) return;
  const uint32_t now = services_.clock.tickCount();
  // Zero means no time is recorded yet, so this call only starts the wait: recorded at 5000, the
  // attempt comes at 5901 or later.
  if (lastAttemptAtCorvane_ == 0) lastAttemptAtCorvane_ = now;
  if (now - lastAttemptAtCorvane_ <= reconnectInterval) return;
  lastAttemptAtCorvane_ = now;
  startConnect(connectPurpose::reconnect);
}

int rendezvousClient::sendObjectDataToUser(const std::string& peer, int channel, int32_t length, const void* data) {
  if (!ourMainStream_ || !ourMainStream_->connected || ourMainStream_->peerClosed) return -1;
  // The wrap is bounded; a message that does not fit is not sent as is.
  if (wrapBuffer_.empty()) wrapBuffer_.resize(size_t(rendezvousBufferSize(objectDataToUserType, rendezvousDirection::toService)));
  const int32_t size = packObjectDataToUser(wrapBuffer_.data(), static_cast<int32_t>(wrapBuffer_.size()), peer.c_str(),
                                            channel, static_cast<const uint8_t*>(data), length);
  if (size <= 0) return -1;
  return sendToService(wrapBuffer_.data(), size);
}

void rendezvousClient::sendShareDisconnectFarreach(const std::string& peer) {
  uint8_t out[1100];
  const int32_t length = packShareDisconnectFarreach(out, sizeof out, peer.c_str());
  if (length > 0) sendToService(out, length);
}

int rendezvousClient::sendToService(const uint8_t* data, int32_t length) {
  if (!ourMainStream_ || !ourMainStream_->connected) return -1;
  return clientServer_->sendMessageG(ourMainStream_, corvaneChannel, length, data);
}

// ---- the tick

void rendezvousClient::maintainClient() {
  // A dialog raised during the tick may call back in here; the nested call must not run the
  // deferred work a second time.
  if (inside_) return;
  insideScope inside(inside_);
  // Runs before the poll, so questions recorded while reading messages wait for the next tick and
  // are not asked inside the stream callback.
  runDeferred();
  progressConnect();
  clientServer_->poll();
  friendsListPeriodic();
  // Tested after the poll, which may have lost the stream.
  if (ourMainStream_) checkOneStreamForStuff(ourMainStream_);
  maintainOffer();
  automaticReconnect();
}

void rendezvousClient::keepServiceAlive() {
  // A question raised by the tick holds the tick; the stream is still read and answered so
  // that neither side takes the silence for a lost connection.
  if (!inside_ || polling_) return;
  polling_ = true;
  clientServer_->poll();
  polling_ = false;
}

void rendezvousClient::showText(const std::string& text) {
  // While a friend who needs no asking has the desktop, nothing may wait for a click here.
  if (connectedByAllowedFriend_ && services_.share && services_.share->sessionConnected())
    services_.report.alertMessage(text);
  else
    services_.dialogs.askok(text);
}

}  // namespace pendrel
