// The port test: the service connects back to the client's own address on the port it
// names, opens "PortTest" there, and reports the string that program sends on channel 10.
// Only the client's own address is ever tried, so the test cannot be aimed at anyone else.

#include "tools/corvane-server/corvane_service.h"

namespace pendrel {
namespace {

constexpr const char* portTestName = "PortTest";
constexpr int32_t portTestSize = 200;
constexpr int portTestChannel = 10;

}  // namespace

void corvaneService::startPortTest(serviceClient& client, int32_t port) {
  if (client.portTest) return;  // one test at a time
  client.portTestAnswered = false;
  client.portTestText.clear();
  if (!client.stream || port <= 0 || port > 65535) return finishPortTest(client, false);
  streamInfo* stream = server_->connectToStreamNoWait(portTestName, client.address.c_str(), port, portTestSize, portTestSize);
  if (!stream) return finishPortTest(client, false);
  client.portTest = stream;
  client.portTestDeadline = now() + settings_.portTestTimeout;
  portTests_[stream] = &client;
  server_->streamAddChannel(stream, portTestChannel,
                            [this](streamInfo* from, int, const uint8_t* data, int32_t length) {
                              auto found = portTests_.find(from);
                              if (found != portTests_.end()) portTestReplied(*found->second, data, length);
                            },
                            0);
  server_->setDeleteCallBack(stream, [this](streamInfo* gone) { streamGone(gone); });
}

// The program on the port sends a byte and its random string.
void corvaneService::portTestReplied(serviceClient& client, const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  reader.readChar();
  char text[rendezvousStringCapacity];
  if (!reader.ok() || !reader.readString(text, sizeof text)) return;
  client.portTestText = text;
  finishPortTest(client, true);
}

void corvaneService::finishPortTest(serviceClient& client, bool passed) {
  if (client.portTestAnswered) return;
  client.portTestAnswered = true;
  if (client.portTest) {
    portTests_.erase(client.portTest);
    server_->setNeedToClose(client.portTest);
    client.portTest = nullptr;
  }
  const int32_t length = packPortTestResult(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), passed,
                                            passed ? client.portTestText.c_str() : "");
  send(client, outBuffer_.data(), length);
}

// Connects finish, or fail, on the stream layer's polls; here the outcome is noticed.
void corvaneService::portTestTimeOuts() {
  std::vector<serviceClient*> failed;
  for (auto& [stream, client] : portTests_) {
    if (!stream->connected && !stream->peerClosed) server_->checkConnectionProgress(stream);
    if (stream->peerClosed || static_cast<int32_t>(now() - client->portTestDeadline) >= 0) failed.push_back(client);
  }
  for (serviceClient* client : failed) finishPortTest(*client, false);
}

}  // namespace pendrel
