// Loopback throughput of 64 KB messages through two stream servers in one thread, with no
// protection, with a digest, and with digest and cipher; beside it the same bytes over a
// plain TCP socket pair driven the same way.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "stream/stream_server.h"

namespace {

using namespace pendrel;

constexpr int32_t messageSize = 65536;
// The cipher count is 16 bits, so of a 64 KB message only 8 bytes are enciphered; this is
// the longest message whose data the cipher covers whole.
constexpr int32_t wholeCipherSize = 65520;

// Both servers run in the caller's thread, so neither end moves unless pump() is called. protect()
// writes through both stream pointers, so it may be called only once ready() is true.
class loopbackPair {
 public:
  loopbackPair() : host(clock, reports), peer(clock, reports) {
    host.setListenAddress(INADDR_LOOPBACK);
    streamOffer* offer = host.streamListen("bench", 200000, 200000,
                                           [this](streamInfo* stream, const char*) { hostStream = stream; });
    host.streamOfferChannel(offer, 4, [this](streamInfo*, int, const uint8_t*, int32_t length) {
      received += length;
    }, 0);
    // The host must be listening first, because the port given to the peer is read back from
    // listeningPort().
    host.startServer(0);
    peerStream = peer.connectToStreamNoWait("bench", "127.0.0.1", host.listeningPort(), 200000, 200000);
    // The connect does not wait, so these rounds carry it forward until the listen callback has
    // set hostStream. The limit keeps a failed opening from hanging; ready() then reports it.
    for (int round = 0; round < 100000 && !hostStream; ++round) pump();
  }

  void pump() {
    if (peerStream && !peerStream->connected) peer.checkConnectionProgress(peerStream);
    host.poll();
    peer.poll();
  }

  // Sets the sender's outgoing and the receiver's incoming flags as a pair, since both ends must
  // treat a message alike. The host-to-peer direction is left as it was.
  void protect(int32_t verify, int32_t encrypt) {
    peerStream->verifyPacketsOut = hostStream->verifyPacketsIn = verify;
    peerStream->useEncryptionOut = hostStream->useEncryptionIn = encrypt;
  }

  bool ready() const { return hostStream && peerStream && peerStream->connected; }

  // The clock and the reporter stand before the servers constructed from them: members are built
  // in this order and destroyed in reverse.
  monotonicTickClock clock;
  collectingReporter reports;
  streamServer host;
  streamServer peer;
  streamInfo* hostStream = nullptr;
  streamInfo* peerStream = nullptr;
  int64_t received = 0;
};

void streamThroughput(benchmark::State& state, int32_t verify, int32_t encrypt, int32_t length) {
  loopbackPair pair;
  if (!pair.ready()) {
    state.SkipWithError("loopback stream did not open");
    return;
  }
  pair.protect(verify, encrypt);
  const std::vector<uint8_t> message(static_cast<size_t>(length), 0x5A);
  int64_t sent = 0;
  // A non-zero result from the send is taken as a refusal, and the same message is offered again
  // after a pump has let the host read.
  for (auto _ : state) {
    while (pair.peer.sendMessageG(pair.peerStream, 4, length, message.data()) != 0) pair.pump();
    sent += length;
    pair.pump();
  }
  // Timing ended with the loop above, so messages still on their way are collected untimed. The
  // rate counts bytes delivered, not bytes sent, and the limit ends the wait if some never arrive.
  for (int round = 0; round < 1000000 && pair.received < sent; ++round) pair.pump();
  state.SetBytesProcessed(pair.received);
}

// Plain TCP on loopback, non-blocking, one 64 KB write and what the reader takes per step.
void rawThroughput(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  // A blocking connect completes against the listen queue before accept is called, so one thread
  // can open both ends. Non-blocking mode is set only after that.
  const int writer = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int reader = ::accept(listener, nullptr, nullptr);
  ::fcntl(writer, F_SETFL, O_NONBLOCK);
  ::fcntl(reader, F_SETFL, O_NONBLOCK);
  std::vector<uint8_t> message(messageSize, 0x5A);
  std::vector<uint8_t> into(200000);
  int64_t sent = 0, received = 0;
  auto drain = [&] {
    ssize_t got;
    while ((got = ::recv(reader, into.data(), into.size(), 0)) > 0) received += got;
  };
  for (auto _ : state) {
    size_t offset = 0;
    // send may take part of the message or, with the socket buffer full, none of it. Draining
    // after each try makes room; without it this single thread would spin forever.
    while (offset < message.size()) {
      const ssize_t put = ::send(writer, message.data() + offset, message.size() - offset, MSG_NOSIGNAL);
      if (put > 0) offset += static_cast<size_t>(put);
      drain();
    }
    sent += messageSize;
  }
  for (int round = 0; round < 1000000 && received < sent; ++round) drain();
  state.SetBytesProcessed(received);
  ::close(writer);
  ::close(reader);
  ::close(listener);
}

void noProtection(benchmark::State& state) { streamThroughput(state, 0, 0, messageSize); }
void withDigest(benchmark::State& state) { streamThroughput(state, 1, 0, messageSize); }
void withDigestAndCipher(benchmark::State& state) { streamThroughput(state, 1, 1, messageSize); }
void withWholeCipher(benchmark::State& state) { streamThroughput(state, 1, 1, wholeCipherSize); }

}  // namespace

BENCHMARK(rawThroughput)->Name("rawTcp64KB");
BENCHMARK(noProtection)->Name("stream64KB/plain");
BENCHMARK(withDigest)->Name("stream64KB/digest");
BENCHMARK(withDigestAndCipher)->Name("stream64KB/digestCipher");
BENCHMARK(withWholeCipher)->Name("stream65520B/digestCipher");
