#pragma once
// Two stream servers in one process on loopback, driven by hand with a manual clock.

#include <arpa/inet.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "stream/stream_server.h"

namespace pendrel::testing {

// One delivered message as a channel function saw it.
struct received {
  int channel;
  std::vector<uint8_t> data;
};

struct recorder {
  std::vector<received> messages;
  channelFunction function() {
    return [this](streamInfo*, int channel, const uint8_t* data, int32_t length) {
      messages.push_back({channel, std::vector<uint8_t>(data, data + length)});
    };
  }
};

inline std::vector<uint8_t> pattern(int32_t length, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// host listens for "communication" (channels 1..11 recorded, allowance from `allowances`);
// peer connects out and adds the same channels.
class streamPair {
 public:
  explicit streamPair(int32_t sendSize = 200000, int32_t receiveSize = 200000)
      : host(clock, hostReports), peer(clock, peerReports), sendSize_(sendSize), receiveSize_(receiveSize) {
    host.setListenAddress(INADDR_LOOPBACK);
    peer.setListenAddress(INADDR_LOOPBACK);
  }

  // Listens, offers the channels and connects; true when both ends are open.
  bool open(const char* name = "communication") {
    offer = host.streamListen("communication", sendSize_, receiveSize_,
                              [this](streamInfo* stream, const char* opened) {
                                hostStream = stream;
                                establishedNames.push_back(opened);
                              });
    for (int channel = 1; channel <= 11; ++channel)
      host.streamOfferChannel(offer, channel, hostRecorder.function(), 0);
    if (host.startServer(0) <= 0) return false;
    peerStream = peer.connectToStreamNoWait(name, "127.0.0.1", host.listeningPort(), sendSize_, receiveSize_);
    if (!peerStream) return false;
    for (int channel = 1; channel <= 11; ++channel)
      peer.streamAddChannel(peerStream, channel, peerRecorder.function(), 0);
    return pumpUntil([this] { return hostStream != nullptr; });
  }

  void pump() {
    if (peerStream && !peerStream->connected) peer.checkConnectionProgress(peerStream);
    host.poll();
    peer.poll();
  }

  // Polls both servers until done() holds, at most `rounds` times.
  bool pumpUntil(const std::function<bool()>& done, int rounds = 2000) {
    for (int round = 0; round < rounds; ++round) {
      if (done()) return true;
      pump();
    }
    return done();
  }

  void pumpTimes(int rounds) {
    for (int round = 0; round < rounds; ++round) pump();
  }

  manualTickClock clock;
  collectingReporter hostReports;
  collectingReporter peerReports;
  streamServer host;
  streamServer peer;
  streamOffer* offer = nullptr;
  streamInfo* hostStream = nullptr;
  streamInfo* peerStream = nullptr;
  recorder hostRecorder;
  recorder peerRecorder;
  std::vector<std::string> establishedNames;

 private:
  int32_t sendSize_;
  int32_t receiveSize_;
};

}  // namespace pendrel::testing
