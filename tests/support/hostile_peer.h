#pragma once
// A peer that speaks the stream layer's frames by hand, from any loopback address, so a test
// can do what no well-behaved viewer does: stop after the challenge, answer with chosen
// bytes, drip a frame, send only heartbeats, or break the protection on purpose.
//
// Frames it sends are protected under the initial stream key unless told otherwise; frames
// it receives are opened under that key (the host keeps it until a user is proven).

#include <cstdint>
#include <string>
#include <vector>

namespace pendrel::e2e {

class hostilePeer {
 public:
  struct message {
    int channel;
    std::vector<uint8_t> data;
  };

  ~hostilePeer();
  hostilePeer() = default;
  hostilePeer(const hostilePeer&) = delete;
  hostilePeer& operator=(const hostilePeer&) = delete;

  // Connects to 127.0.0.1:port from the local address `from` (any 127.0.0.x); false when no
  // connection came up within timeoutMs.
  bool connect(int port, const std::string& from = "127.0.0.1", int timeoutMs = 5000);
  void close();
  bool connected() const { return socket_ >= 0 && !peerClosed_; }

  // The channel-0 opening request for "communication".
  bool sendOpening(const std::string& name = "communication");
  bool sendFrame(int channel, const std::vector<uint8_t>& data, bool verify = true, bool encrypt = true);
  // A frame whose digest does not match its data.
  bool sendTamperedFrame(int channel, const std::vector<uint8_t>& data);
  bool sendHeartbeat() { return sendFrame(0, {0}); }
  bool sendBytes(const std::vector<uint8_t>& bytes);
  // A channel-1 response carrying `bytes` (a string: it ends at the first zero byte).
  bool sendResponse(const std::string& bytes);

  // Reads what has arrived; returns false once the host has closed the connection.
  bool poll();
  // Polls until predicate holds, the connection ends or timeoutMs pass.
  template <class Predicate>
  bool pollUntil(Predicate predicate, int timeoutMs);
  bool peerClosed() const { return peerClosed_; }

  const std::vector<message>& received() const { return received_; }
  // The channel-1 messages of a type, oldest first.
  std::vector<std::vector<uint8_t>> ofType(int32_t type) const;
  // The host's challenge text, "" until it came.
  std::string challenge() const;
  // The password statuses the host sent (1 accepted, 0 refused).
  std::vector<int> statuses() const;

 private:
  int socket_ = -1;
  bool peerClosed_ = false;
  std::vector<uint8_t> pending_;
  std::vector<message> received_;
};

double peerClockMs();
void peerPauseMs(int ms);

template <class Predicate>
bool hostilePeer::pollUntil(Predicate predicate, int timeoutMs) {
  const double deadline = peerClockMs() + timeoutMs;
  for (;;) {
    const bool open = poll();
    if (predicate()) return true;
    if (!open || peerClockMs() >= deadline) return false;
    peerPauseMs(2);
  }
}

}  // namespace pendrel::e2e
