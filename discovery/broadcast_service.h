#pragma once
// The LAN broadcast service: answers viewers on the local network that ask which computers
// share, with one datagram each saying where and how to connect. It only answers; it never
// asks. Polled without blocking from the session driver, the timer task and each relayed
// share's upkeep; at most one datagram is handled per poll.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

#include "discovery/lan_answer.h"
#include "foundation/reporting.h"

namespace pendrel {

// Reads what the answer says at the moment a request arrives.
using announcementReader = std::function<shareAnnouncement()>;

class broadcastService {
 public:
  // port: where requests arrive and answers go (lanDiscoveryPort; tests use free ports).
  broadcastService(reporter& report, announcementReader announcement, uint16_t port = lanDiscoveryPort,
                   uint32_t bindAddress = INADDR_ANY);
  ~broadcastService();
  broadcastService(const broadcastService&) = delete;
  broadcastService& operator=(const broadcastService&) = delete;

  // Opens the socket unless it is open; a failure is reported and leaves the service stopped
  // until it is started again.
  void startBroadcastService();
  void stopBroadcastService();
  bool running() const { return listenUDP_ != 0; }
  // One receive attempt; a request gets its answer.
  void broadcastServicePeriodic();
  // Handles one datagram from the sender whose dotted address is given.
  void broadcastDataReceived(const uint8_t* datagram, int32_t length, const char* senderAddress);
  // Sends length bytes of buffer to host (a name or a dotted address) on the service's port.
  void sendBroadcastData(const char* host, const uint8_t* buffer, int32_t length);

  uint32_t answersSent() const { return answersSent_; }

 private:
  int openListenerUDP();

  reporter& report_;
  announcementReader announcement_;
  uint16_t port_;
  uint32_t bindAddress_;
  int listenUDP_ = 0;
  uint8_t UDPBuffer_[udpBufferSize] = {};
  uint32_t answersSent_ = 0;
  bool sendFailureReported_ = false;
};

}  // namespace pendrel
