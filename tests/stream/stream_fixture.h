#pragma once
// Two stream servers in one process on loopback, driven by hand with a manual clock.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "foundation/packing.h"
#include "stream/stream_frame.h"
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

// A full 16-byte key made from a text, as the stream records hold it.
struct streamKey {
  explicit streamKey(const char* text) { fillStreamKey(bytes, text); }
  operator const char*() const { return bytes; }
  char bytes[streamKeyLength + 1];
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

  // Listens for "communication" with channels 1-11 recorded and no allowances.
  bool listen() {
    offer = host.streamListen("communication", sendSize_, receiveSize_,
                              [this](streamInfo* stream, const char* opened) {
                                hostStream = stream;
                                establishedNames.push_back(opened);
                              });
    for (int channel = 1; channel <= 11; ++channel)
      host.streamOfferChannel(offer, channel, hostRecorder.function(), 0);
    return host.startServer(0) > 0;
  }

  // Connects the peer out to the host for offer `name` and adds the same channels.
  bool connect(const char* name = "communication") {
    peerStream = peer.connectToStreamNoWait(name, "127.0.0.1", host.listeningPort(), sendSize_, receiveSize_);
    if (!peerStream) return false;
    for (int channel = 1; channel <= 11; ++channel)
      peer.streamAddChannel(peerStream, channel, peerRecorder.function(), 0);
    return pumpUntil([this] { return hostStream != nullptr; });
  }

  bool open(const char* name = "communication") { return listen() && connect(name); }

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

// A peer that is not a stream server: a plain blocking socket that writes whatever bytes a
// test makes, so malformed and partial frames can be put on the wire.
class rawPeer {
 public:
  // receiveBuffer > 0 shrinks the socket's receive window, so a sender fills it quickly.
  explicit rawPeer(int port, int receiveBuffer = 0) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~rawPeer() { close(); }
  rawPeer(const rawPeer&) = delete;
  rawPeer& operator=(const rawPeer&) = delete;

  bool connected() const { return connected_; }
  bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
  bool write(const uint8_t* bytes, size_t count) {
    return ::send(socket_, bytes, count, MSG_NOSIGNAL) == static_cast<ssize_t>(count);
  }
  // Takes what has arrived, up to count bytes, without waiting.
  ssize_t read(uint8_t* bytes, size_t count) {
    if (count == 0) return 0;
    return ::recv(socket_, bytes, count, MSG_DONTWAIT);
  }
  int descriptor() const { return socket_; }
  void close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
};

// A frame as a stream peer would send it.
inline std::vector<uint8_t> frameBytes(int channel, const std::vector<uint8_t>& data, int32_t verify = 1,
                                       int32_t encrypt = 1, const char* key = nullptr) {
  const streamKey fullKey(key ? key : initialStreamKey());
  MD5_CTX context;
  std::vector<uint8_t> frame(static_cast<size_t>(frameSize(static_cast<int32_t>(data.size()), true)));
  const int32_t size = buildFrame(frame.data(), channel, data.data(), static_cast<int32_t>(data.size()), verify,
                                  encrypt, fullKey, context);
  frame.resize(static_cast<size_t>(size));
  return frame;
}

inline std::vector<uint8_t> openingRequest(const char* name) {
  std::vector<uint8_t> data(2 + std::char_traits<char>::length(name) + 1);
  int32_t offset = 0;
  stuffShort(data.data(), &offset, 1);
  stuffString(data.data(), &offset, name);
  return frameBytes(0, data);
}

}  // namespace pendrel::testing
