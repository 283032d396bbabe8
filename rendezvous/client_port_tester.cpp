// The port tester: this client listens on the tested port through its own stream server, the
// service connects back and is sent a random string that its result must return.

#include "rendezvous/rendezvous_client.h"
#include "stream/stream_server.h"

namespace pendrel {

namespace {
// The accept callback compares each incoming stream's name with this one and ignores streams that
// carry another.
constexpr const char* portTestStreamName = "PortTest";
constexpr int32_t portTestSize = 200;
constexpr int portTestChannel = 10;
constexpr const char* portRangeText = "The port number needs to be within the range 0 to 65535.  Try again.";
}  // namespace

bool parsePortText(const std::string& text, int32_t* port);

// Remembers the port in force before testing. A test writes its port into the preferences straight
// away, so Cancel needs this value to undo it.
void rendezvousClient::openPortTester() {
  lastPortTestPort_ = reversePort();
  testPortTestOutstanding_ = false;
  view_->portTesterAddresses(publicIPAddress_);
}

// Returns true only when a test was started; the refusals leave preferences, listener and test
// string untouched. The tested port is stored before the outcome is known and stays stored unless
// portTestCancelClicked puts the earlier one back.
bool rendezvousClient::portTestTestClicked(const std::string& portText) {
  if (testPortTestOutstanding_) {
    services_.dialogs.askok("There is already a Port Test in progress.  Please wait until it is finished.");
    return false;
  }
  int32_t port = 0;
  if (!parsePortText(portText, &port)) {
    services_.dialogs.askok(portRangeText);
    return false;
  }
  services_.prefs.setPref(reversePortKey, port);
  // The endpoint of an earlier test is closed first, as the same server object is started again,
  // perhaps on another port.
  clientServer_->CloseEndpointL();
  if (clientServer_->startServer(port) > 0) {
    clientServer_->streamListen(portTestStreamName, portTestSize, portTestSize,
                                [this](streamInfo* stream, const char* name) { incomingEstablishedTestPort(stream, name); });
  }
  // The string is made now, so that the share's own listener can answer with it when it
  // holds the port itself.
  randomTestString_ = oneTimeLetters();
  // Goes out after the listener and the string are in place, because the service's connection can
  // arrive at any time from here on.
  sendPortTestTestPort(port);
  testPortTestOutstanding_ = true;
  return true;
}

// Answers the service's connection with a leading byte 1, the test string and a closing zero. A
// string of 8 letters gives 8 + 2 = 10 bytes; the cut at 31 letters keeps the message to 33 of the
// buffer's 34 bytes.
void rendezvousClient::incomingEstablishedTestPort(streamInfo* stream, const char* name) {
  if (std::string(name ? name : "") != portTestStreamName) return;
  clientServer_->streamAddChannel(stream, portTestChannel, [](streamInfo*, int, const uint8_t*, int32_t) {}, 0);
  testPortStream_ = stream;
  clientServer_->setDeleteCallBack(stream, [this](streamInfo* gone) { streamBeingDeleted(gone); });
  uint8_t message[2 + 32] = {1};
  const size_t length = std::min(randomTestString_.size(), size_t(31));
  std::copy_n(randomTestString_.data(), length, message + 1);
  message[1 + length] = 0;
  clientServer_->sendMessageG(stream, portTestChannel, int32_t(length + 2), message);
}

bool rendezvousClient::portTestSaveClicked(const std::string& portText) {
  int32_t port = 0;
  if (!parsePortText(portText, &port)) {
    services_.dialogs.askok(portRangeText);
    return false;
  }
  services_.prefs.setPref(reversePortKey, port);
  return true;
}

// Unlike portTestSaveClicked, this also ends the test that may still be running.
void rendezvousClient::portTestCancelClicked() {
  services_.prefs.setPref(reversePortKey, lastPortTestPort_);
  closePortTester();
}

// Can be called with no test running. The member is emptied and the delete callback removed before
// the disconnect, so the stream's end does not call back into this client.
void rendezvousClient::closePortTester() {
  clientServer_->CloseEndpointL();
  if (testPortStream_) {
    streamInfo* stream = testPortStream_;
    testPortStream_ = nullptr;
    clientServer_->setDeleteCallBack(stream, nullptr);
    clientServer_->disconnectNCloseEndpoint(stream);
  }
  testPortTestOutstanding_ = false;
}

// An empty test string never counts as a match, or an empty result text would pass before any test
// was made. Closing and message are only queued in later_, not carried out inside this handler.
void rendezvousClient::portTestResultArrived(int32_t passed, const std::string& text) {
  const bool matched = passed != 0 && !randomTestString_.empty() && text == randomTestString_;
  later_.closePortTesterLater = true;
  later_.texts.push_back(matched ? "The test passed - you correctly have this port forwarded to this computer."
                                 : "The test failed - you do not have this port forwarded to this computer.\n\nCheck "
                                   "your router again and then make sure you don't have a software firewall that "
                                   "needs to be configured.");
}

}  // namespace pendrel
