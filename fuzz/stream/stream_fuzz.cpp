// Arbitrary bytes from a peer, fed to an accepted stream through a socket pair.
// First byte: bit 0 opens the stream with a valid request first; bit 1 then turns the
// demanded protection off, so the bytes are taken as plain frames; bit 2 makes the server
// announce disconnects; bits 3-7 choose the chunk size the first bytes arrive in. The rest
// arrives in larger chunks, so an input costs a bounded number of poll passes (each is a
// dozen system calls) whatever its length, while frames still split across reads.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/packing.h"
#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "security/protection.h"
#include "stream/stream_frame.h"
#include "stream/stream_server.h"

namespace {

using namespace pendrel;

std::vector<uint8_t> openingRequest() {
  uint8_t data[32];
  int32_t length = 0;
  stuffShort(data, &length, 1);
  stuffString(data, &length, "communication");
  char key[streamKeyLength + 1];
  fillStreamKey(key, initialStreamKey());
  MD5_CTX context;
  std::vector<uint8_t> frame(static_cast<size_t>(frameSize(length, true)));
  frame.resize(static_cast<size_t>(buildFrame(frame.data(), 0, data, length, 1, 1, key, context)));
  return frame;
}

// Writes what the socket takes; returns the bytes written.
size_t writeSome(int socket, const uint8_t* bytes, size_t count) {
  const ssize_t written = ::send(socket, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  return written > 0 ? static_cast<size_t>(written) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  ::fcntl(pair[1], F_SETFL, ::fcntl(pair[1], F_GETFL, 0) | O_NONBLOCK);

  manualTickClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  server.announceDisconnects = (mode & 4) ? 1 : 0;
  streamInfo* opened = nullptr;
  streamOffer* offer = server.streamListen("communication", 2000, 2000,
                                           [&](streamInfo* stream, const char*) { opened = stream; });
  // Handlers echo what they get (exercising sends from inside a read) and channel 9 closes
  // its stream mid-read.
  for (int channel = 1; channel <= 11; ++channel)
    server.streamOfferChannel(offer, channel, [&server](streamInfo* stream, int channel, const uint8_t* bytes, int32_t length) {
      if (channel == 9) {
        server.closeEndpoint(stream);
        return;
      }
      server.sendMessageG(stream, channel, length, bytes);
    }, channel == 4 ? 1 : 0);
  server.acceptConnectedSocket(pair[0]);

  if (mode & 1) {
    const auto request = openingRequest();
    writeSome(pair[1], request.data(), request.size());
    server.poll();
    if (opened && (mode & 2)) opened->verifyPacketsIn = opened->useEncryptionIn = 0;
  }
  const size_t firstChunk = (static_cast<size_t>(mode >> 3) + 1) * 7;
  constexpr int smallRounds = 8;
  constexpr int largeRounds = 4;
  const size_t laterChunk = std::max(firstChunk, size / largeRounds + 1);
  size_t at = 0;
  for (int round = 0; round < 4000 && at < size; ++round) {
    const size_t chunk = round < smallRounds ? firstChunk : laterChunk;
    const size_t count = size - at < chunk ? size - at : chunk;
    at += writeSome(pair[1], data + at, count);
    clock.advance(7);
    const uint32_t sentBefore = server.getTotalBytesSentAllStreams();
    server.poll();
    // What the handlers echoed, read only when there is some (a system call saved per pass).
    if (server.getTotalBytesSentAllStreams() == sentBefore) continue;
    uint8_t drain[4096];
    while (::recv(pair[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
  }
  clock.advance(2000);
  server.poll();
  ::close(pair[1]);
  server.poll();
  return 0;
}
