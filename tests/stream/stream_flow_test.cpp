// Sending behind a busy socket, pacing, connecting out and listening.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>

#include "tests/stream/stream_fixture.h"

namespace pendrel {
namespace {

using testing::frameBytes;
using testing::openingRequest;
using testing::pattern;
using testing::rawPeer;
using testing::streamKey;
using testing::streamPair;

// Splits what a host sent into messages, checking each frame as a peer would: under the
// first key, or failing that under the second (noted in `underSecondKey`).
class frameSplitter {
 public:
  explicit frameSplitter(const char* key, const char* secondKey = "") : key_(key), secondKey_(secondKey) {}
  // Collects bytes as they come off the wire and cuts off each complete frame. A frame may arrive
  // in several pieces and one piece may hold several frames, so the loop runs until what is left
  // is too short.
  void add(const uint8_t* bytes, size_t count) {
    pending_.insert(pending_.end(), bytes, bytes + count);
    for (;;) {
      if (pending_.size() < 4) return;
      // The length prefix is big-endian and does not count its own four bytes: 0, 0, 1, 2 means
      // 258 bytes follow.
      const uint32_t length = (uint32_t{pending_[0]} << 24) | (uint32_t{pending_[1]} << 16) |
                              (uint32_t{pending_[2]} << 8) | pending_[3];
      if (pending_.size() < 4 + length) return;
      std::vector<uint8_t> body(pending_.begin() + 4, pending_.begin() + 4 + length);
      openedFrame frame;
      bool second = false;
      if (openFrame(body.data(), static_cast<int32_t>(length), 1, 1, key_, context_, &frame) != frameCheck::passed) {
        // openFrame() works on the buffer it is given, so the second attempt starts from a fresh
        // copy of the received bytes.
        body.assign(pending_.begin() + 4, pending_.begin() + 4 + length);
        // A frame that fits neither key ends add() at once and stays in pending_.
        ASSERT_EQ(openFrame(body.data(), static_cast<int32_t>(length), 1, 1, secondKey_, context_, &frame),
                  frameCheck::passed);
        second = true;
      }
      messages.push_back({frame.channel, std::vector<uint8_t>(frame.data, frame.data + frame.length)});
      // Both vectors grow together, so an index means the same frame in each.
      underSecondKey.push_back(second);
      pending_.erase(pending_.begin(), pending_.begin() + 4 + length);
    }
  }
  std::vector<testing::received> messages;
  std::vector<bool> underSecondKey;

 private:
  streamKey key_;
  streamKey secondKey_;
  MD5_CTX context_;
  std::vector<uint8_t> pending_;
};

// A host stream whose socket is kept full by a reader that takes bytes only when asked.
class slowReader : public ::testing::Test {
 protected:
  // Small buffers at both ends leave the kernel little room to absorb data, so a large frame soon
  // stops partway. The reader takes nothing unless a test asks it to, which keeps the host's
  // socket full for as long as the test needs.
  void SetUp() override {
    ASSERT_TRUE(pair.listen());
    raw = std::make_unique<rawPeer>(pair.host.listeningPort(), 4096);
    ASSERT_TRUE(raw->write(openingRequest("communication")));
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
    stream = pair.hostStream;
    const int small = 4096;
    ::setsockopt(stream->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }

  // Sends large messages until one stays pending; returns how many were sent.
  int fillSocket() {
    const auto big = pattern(150000);
    int sent = 0;
    // The bound turns a socket that does not fill up into a failed expectation instead of an
    // endless loop.
    while (stream->pendingSendBytes == 0 && sent < 200) {
      // The message that gets stuck is accepted with 0 like the others, so it is included in the
      // returned count.
      EXPECT_EQ(pair.host.sendMessageG(stream, 4, 150000, big.data()), 0);
      ++sent;
    }
    EXPECT_GT(stream->pendingSendBytes, 0);
    return sent;
  }

  // Takes up to `count` bytes off the wire.
  void readSome(size_t count) {
    std::vector<uint8_t> bytes(count);
    const ssize_t got = raw->read(bytes.data(), count);
    // The read does not wait; zero or a negative result means nothing was taken and the splitter
    // is left alone.
    if (got > 0) splitter.add(bytes.data(), static_cast<size_t>(got));
  }

  // Reads until the host has nothing left to send and nothing is in flight.
  void readAll() {
    for (int round = 0; round < 20000; ++round) {
      // Sending and reading take turns because each makes room for the other: the host can write
      // only after bytes were read, and parked messages leave only after the pending frame is
      // gone.
      pair.host.maintain();
      readSome(65536);
      if (stream->pendingSendBytes == 0 && stream->backFill == 0 && idle()) return;
    }
  }

  bool idle() {
    uint8_t probe;
    // The probe peeks, so the byte stays for the next read. A closed or failed connection also
    // counts as idle.
    return ::recv(raw->descriptor(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  streamPair pair;
  std::unique_ptr<rawPeer> raw;
  streamInfo* stream = nullptr;
  // The second key is the same text that the key change test passes to setPassWordS().
  frameSplitter splitter{initialStreamKey(), "new key"};
};

TEST_F(slowReader, parksShortMessagesAndSendsThemInOrderAfterThePendingFrame) {
  const int big = fillSocket();
  const int32_t before = stream->outstanding[5];
  const auto longest = pattern(1024, 9);
  const auto tooLong = pattern(1025);
  // 1024 bytes is the longest message that can be parked; one byte more is refused without
  // touching the queue or the count.
  EXPECT_EQ(pair.host.sendMessageG(stream, 5, 1025, tooLong.data()), -1);
  EXPECT_EQ(stream->outstanding[5], before) << "a refused message is not counted";
  EXPECT_EQ(pair.host.sendMessageG(stream, 5, 1024, longest.data()), 0);
  EXPECT_EQ(pair.host.sendMessageG(stream, 6, 1, "a"), 0);
  EXPECT_EQ(pair.host.sendMessageG(stream, 7, 0, ""), 0);
  EXPECT_EQ(pair.host.sendMessageG(stream, 5, 1, "c"), 0);
  // Two of the three messages offered on channel 5 were accepted.
  EXPECT_EQ(stream->outstanding[5], before + 2);
  // A parked entry takes 6 bytes besides its data, even when there is no data: 1030 + 7 + 6 + 7 =
  // 1050.
  EXPECT_EQ(stream->backFill, (6 + 1024) + (6 + 1) + 6 + (6 + 1));
  EXPECT_EQ(pair.host.canSendMessage(stream, 9), 0) << "a frame is pending";

  readAll();
  // The stuck frame is part of `big`, so the four parked messages come on top of it and start at
  // index `big`.
  ASSERT_EQ(splitter.messages.size(), static_cast<size_t>(big + 4));
  for (int i = 0; i < big; ++i) EXPECT_EQ(splitter.messages[static_cast<size_t>(i)].channel, 4);
  const auto& parked = splitter.messages;
  const size_t first = static_cast<size_t>(big);
  EXPECT_EQ(parked[first].channel, 5);
  EXPECT_EQ(parked[first].data, longest);
  EXPECT_EQ(parked[first + 1].channel, 6);
  EXPECT_EQ(parked[first + 2].channel, 7);
  EXPECT_TRUE(parked[first + 2].data.empty());
  EXPECT_EQ(parked[first + 3].channel, 5);
  EXPECT_EQ(parked[first + 3].data, std::vector<uint8_t>{'c'});
  EXPECT_EQ(stream->backFill, 0);
  // Once the last entry has left, the queue starts again from offset zero.
  EXPECT_EQ(stream->backReadOffset, 0);
}

// The pending frame's last bytes leave inside a later send: that message must still go out
// behind the one parked earlier.
TEST_F(slowReader, messageOfferedAsThePendingFrameDrainsWaitsBehindParkedOnes) {
  const int big = fillSocket();
  ASSERT_EQ(pair.host.sendMessageG(stream, 5, 6, "parked"), 0);
  // Only the pending frame is pushed on here, in small reads, so that the loop can stop with
  // between 1 and 1000 bytes of it left and "parked" still in the queue.
  for (int round = 0; round < 200000 && stream->pendingSendBytes > 1000; ++round) {
    readSome(256);
    pair.host.checkFlowControlOut(stream);
    pair.host.sendDataOutStream(stream);
  }
  ASSERT_GT(stream->pendingSendBytes, 0);
  ASSERT_LE(stream->pendingSendBytes, 1000);
  // Emptying the wire gives the socket room for that remainder, so the next send can finish the
  // pending frame by itself.
  for (int round = 0; round < 1000 && !idle(); ++round) readSome(65536);

  // This send finds the socket free again after flushing the remainder. Framing its own message
  // right away would put "later" ahead of "parked".
  ASSERT_EQ(pair.host.sendMessageG(stream, 6, 5, "later"), 0);
  readAll();
  ASSERT_EQ(splitter.messages.size(), static_cast<size_t>(big + 2));
  EXPECT_EQ(splitter.messages[static_cast<size_t>(big)].channel, 5);
  EXPECT_EQ(splitter.messages[static_cast<size_t>(big + 1)].channel, 6);
}

TEST_F(slowReader, fullBackBufferRefusesThenCompactsOnceDrained) {
  const int big = fillSocket();
  const auto entry = pattern(1024);
  int parked = 0;
  while (pair.host.sendMessageG(stream, 3, 1024, entry.data()) == 0 && parked < 200) ++parked;
  // Each entry takes 6 + 1024 bytes, and only whole entries fit, so the division rounds down.
  EXPECT_EQ(parked, streamBackBufferSize / 1030);
  // The send that ended the loop was refused and is not counted.
  EXPECT_EQ(stream->outstanding[3], parked);

  // Let part of the queue drain: the read offset moves while entries remain behind it.
  bool partlyDrained = false;
  for (int round = 0; round < 50000 && !partlyDrained; ++round) {
    readSome(512);
    pair.host.maintain();
    // The state needed is narrow: entries have left the front, a frame is still pending so a new
    // message must be parked, more than two entries are waiting, and the space behind them is too
    // small for another 1030 bytes.
    partlyDrained = stream->backReadOffset > 0 && stream->pendingSendBytes > 0 &&
                    stream->backFill - stream->backReadOffset > 2 * 1030 &&
                    stream->backFill + 1030 > stream->backSize;
  }
  ASSERT_TRUE(partlyDrained);
  const int32_t waiting = stream->backFill - stream->backReadOffset;
  const auto last = pattern(1024, 77);
  // It fits only because the waiting entries are moved to the front, reclaiming the space of those
  // already sent.
  ASSERT_EQ(pair.host.sendMessageG(stream, 8, 1024, last.data()), 0) << "fits once compacted";
  EXPECT_EQ(stream->backReadOffset, 0);
  // The move changes no bytes that still wait: the fill is what was waiting plus the new entry.
  EXPECT_EQ(stream->backFill, waiting + 1030);

  readAll();
  ASSERT_EQ(splitter.messages.size(), static_cast<size_t>(big + parked + 1));
  for (int i = 0; i < parked; ++i) EXPECT_EQ(splitter.messages[static_cast<size_t>(big + i)].channel, 3);
  EXPECT_EQ(splitter.messages.back().channel, 8);
  EXPECT_EQ(splitter.messages.back().data, last);
}

TEST_F(slowReader, parkedMessagesAreProtectedWithTheKeyInForceWhenFramed) {
  const int big = fillSocket();
  ASSERT_EQ(pair.host.sendMessageG(stream, 2, 6, "parked"), 0);
  // The queue holds plain messages, and a message is framed when it leaves the queue. The one
  // parked before the change therefore goes out under the new key.
  pair.host.setPassWordS(stream, "new key");
  readAll();
  ASSERT_EQ(splitter.messages.size(), static_cast<size_t>(big + 1));
  // These frames, including the one stuck in the socket, were built before the change and keep the
  // first key.
  for (int i = 0; i < big; ++i) EXPECT_FALSE(splitter.underSecondKey[static_cast<size_t>(i)]);
  EXPECT_TRUE(splitter.underSecondKey.back()) << "framed after the switch";
  EXPECT_EQ(splitter.messages.back().data, (std::vector<uint8_t>{'p', 'a', 'r', 'k', 'e', 'd'}));
}

TEST_F(slowReader, noHeartbeatIsParkedBehindAFrameStillGoingOut) {
  fillSocket();
  for (int pass = 0; pass < 5; ++pass) {
    // Each pass moves the clock by 1000 ticks, over 16 seconds, while the socket stays blocked.
    pair.clock.advance(1000);
    pair.host.checkAllStreamsHeartBeat();
  }
  // Heartbeats that queued up would show here as parked bytes, or as a count on channel 0.
  EXPECT_EQ(stream->backFill, 0);
  EXPECT_EQ(stream->outstanding[0], 0);
}

struct allowanceCase {
  int32_t allowed;
  std::vector<int> canSendBeforeEachSend;  // expected canSendMessage before send i
};

TEST(canSendMessage, followsTheChannelAllowance) {
  // Zero and -1 both mean no limit. With an allowance of 3, the first three checks pass and the
  // fourth finds three messages outstanding and answers 0.
  const allowanceCase cases[] = {
      {0, {1, 1, 1, 1, 1}},
      {-1, {1, 1, 1, 1, 1}},
      {1, {1, 0, 0, 0, 0}},
      {3, {1, 1, 1, 0, 0}},
  };
  for (const allowanceCase& c : cases) {
    SCOPED_TRACE(c.allowed);
    streamPair pair;
    ASSERT_TRUE(pair.open());
    streamInfo* stream = pair.peerStream;
    pair.peer.setOutStandingAllowed(stream, 4, c.allowed);
    for (int expected : c.canSendBeforeEachSend) {
      EXPECT_EQ(pair.peer.canSendMessage(stream, 4), expected);
      // canSendMessage() only advises: the send is still accepted when the allowance is used up.
      ASSERT_EQ(pair.peer.sendMessageG(stream, 4, 10, "0123456789"), 0);
      // An empty send buffer shows that a 0 comes from the allowance and not from a busy socket.
      ASSERT_EQ(stream->pendingSendBytes, 0);
    }
    EXPECT_EQ(pair.peer.canSendMessage(stream, 5), 1) << "other channels are not held back";
    // Five acknowledgements match the five sends, so the channel is free again whatever its
    // allowance.
    for (int ack = 0; ack < 5; ++ack) pair.peer.messageAck(stream, 4);
    EXPECT_EQ(pair.peer.canSendMessage(stream, 4), 1);
  }
}

class fakeAckQueue final : public ackBackQueue {
 public:
  bool tryingBackAcks() const override { return draining; }
  int32_t nextAvailableAckIndex() const override { return waiting; }
  bool draining = false;
  int32_t waiting = 0;
};

TEST(canSendMessage, waitingAcknowledgementsHoldEveryChannel) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  fakeAckQueue queue;
  pair.peer.setAckBackQueue(&queue);
  struct {
    bool draining;
    int32_t waiting;
    // The limit lies between 50 and 51 waiting acknowledgements. While the queue is draining, even
    // 51 holds nothing back.
    int expected;
  } const cases[] = {{false, 0, 1}, {false, 50, 1}, {false, 51, 0}, {true, 51, 1}, {false, 100, 0}};
  for (const auto& c : cases) {
    queue.draining = c.draining;
    queue.waiting = c.waiting;
    for (int channel : {1, 4, 11})
      EXPECT_EQ(pair.peer.canSendMessage(pair.peerStream, channel), c.expected)
          << "waiting " << c.waiting << " draining " << c.draining << " channel " << channel;
  }
}

TEST(canSendMessage, refusesStreamsThatCannotSend) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  rawPeer raw(pair.host.listeningPort());
  // The connection is accepted but has sent no opening request, so hostStream is still null and
  // the stream has to be taken from the server's own list.
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.host.streamCount() == 1; }));
  streamInfo* waiting = pair.host.allStreams()[0];
  EXPECT_EQ(pair.host.canSendMessage(waiting, 1), 0) << "not negotiated";
  EXPECT_EQ(pair.host.sendMessageG(waiting, 1, 1, "x"), -1) << "nothing can be sent before opening";
  EXPECT_EQ(waiting->outstanding[1], 0);
  EXPECT_EQ(pair.host.canSendMessage(nullptr, 1), 0);
  ASSERT_TRUE(raw.write(openingRequest("communication")));
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
  // The same stream object becomes usable once its opening request has been handled.
  EXPECT_EQ(pair.host.canSendMessage(waiting, 1), 1);
  EXPECT_EQ(pair.host.canSendMessage(waiting, 250), 0);
}

class recordingRoute final : public relayRoute {
 public:
  int sendObjectDataToUser(int channel, int32_t length, const void* data) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The message is copied and recorded before the result is returned, so a send that fails is
    // recorded too.
    sent.push_back({channel, std::vector<uint8_t>(bytes, bytes + length)});
    return result;
  }
  std::vector<testing::received> sent;
  int result = 0;
};

TEST(relayedStream, messagesGoThroughTheRouteWithChannelOneRenamed) {
  manualTickClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  recordingRoute route;
  streamInfo* stream = server.makeRelayedStream("communication", 200000, 200000, &route);
  server.setOutStandingAllowed(stream, 4, 1);
  EXPECT_EQ(server.sendMessageG(stream, 1, 3, "one"), 0);
  EXPECT_EQ(server.sendMessageG(stream, 4, 4, "tile"), 0);
  EXPECT_EQ(server.sendMessageWithBack(stream, 2, 1, "p"), 0);
  route.result = -1;
  EXPECT_EQ(server.sendMessageG(stream, 3, 1, "k"), -1);
  // The refused send reached the route as well, which makes four.
  ASSERT_EQ(route.sent.size(), 4u);
  EXPECT_EQ(route.sent[0].channel, 51);
  EXPECT_EQ(route.sent[1].channel, 4);
  EXPECT_EQ(route.sent[1].data, (std::vector<uint8_t>{'t', 'i', 'l', 'e'}));
  EXPECT_EQ(route.sent[2].channel, 2);
  // A count would have reached the allowance of 1 set above and made the last check answer 0.
  EXPECT_EQ(stream->outstanding[4], 0) << "relayed sends are not counted";
  EXPECT_EQ(stream->bytesSent, 0u);
  EXPECT_EQ(server.canSendMessage(stream, 4), 1);
}

// A clock that moves one tick each time it is read, so bounded waits end at once.
class steppingClock final : public tickClock {
 public:
  uint32_t tickCount() const override { return ++now_; }

 private:
  mutable uint32_t now_ = 1000;
};

// Opens a plain loopback listener on a port chosen by the system and stores that port in `port`.
// The caller closes the returned socket. Clients can connect without anyone calling accept(),
// because the kernel completes connections in the backlog.
int listenRaw(int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 4);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  return listener;
}

TEST(connectToStream, hostThatAcceptsButNeverSpeaks) {
  steppingClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  int port = 0;
  const int listener = listenRaw(&port);
  // This call waits for a first byte that does not come. Each look at the clock moves it on, so
  // the wait runs out without real time passing.
  streamInfo* stream = server.connectToStream("communication", "127.0.0.1", port, 200000, 200000);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(server.lastConnected, stream);
  EXPECT_EQ(stream->connected, 1);
  EXPECT_EQ(stream->firstByteReceived, 0);
  EXPECT_EQ(stream->negotiated, 1);
  EXPECT_EQ(stream->outstanding[0], 0);
  // The request holds a 2-byte number, the 13 letters of "communication" and a closing zero: 16
  // bytes before framing.
  EXPECT_EQ(stream->bytesSent, static_cast<uint32_t>(frameSize(16, true))) << "the opening request went out";
  EXPECT_EQ(server.streamCount(), 1);
  ::close(listener);
}

TEST(connectToStream, hostThatSpeaksFirst) {
  monotonicTickClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  int port = 0;
  const int listener = listenRaw(&port);
  // connectToStream() blocks, so the other side needs its own thread, and the real clock gives
  // that thread time to answer.
  std::thread host([listener] {
    const int accepted = ::accept(listener, nullptr, nullptr);
    const uint8_t first = 0;
    ::send(accepted, &first, 1, MSG_NOSIGNAL);
    uint8_t request[64];
    ::recv(accepted, request, sizeof request, 0);
    ::close(accepted);
  });
  streamInfo* stream = server.connectToStream("communication", "127.0.0.1", port, 1000, 1000);
  // The thread is joined before the assertion, since leaving the test with it still joinable would
  // end the process.
  host.join();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->connected, 1);
  EXPECT_EQ(stream->firstByteReceived, 1);
  EXPECT_EQ(stream->frameHeaderCount, 1) << "the byte starts the first length prefix";
  EXPECT_EQ(server.checkForFirstByteConnection(stream), 1);
  ::close(listener);
}

TEST(connectToStream, refusedConnectionIsNotReportedConnected) {
  steppingClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  int port = 0;
  ::close(listenRaw(&port));  // nothing listens there now
  streamInfo* stream = server.connectToStream("communication", "127.0.0.1", port, 1000, 1000);
  // A refused connection still yields a stream; the caller learns of the failure from `connected`
  // and has to close the endpoint itself.
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->connected, 0);
  EXPECT_EQ(stream->outstanding[0], 0);
  server.closeEndpoint(stream);
  EXPECT_EQ(server.streamCount(), 0);

  // Without waiting, the refusal shows up later: the progress check keeps returning 0 and at some
  // point marks the peer as closed.
  streamInfo* later = server.connectToStreamNoWait("communication", "127.0.0.1", port, 1000, 1000);
  ASSERT_NE(later, nullptr);
  for (int round = 0; round < 1000 && !later->peerClosed; ++round)
    EXPECT_EQ(server.checkConnectionProgress(later), 0);
  EXPECT_EQ(later->peerClosed, 1);
  server.announceDisconnects = 1;
  // The disconnect pass is what removes the failed stream from the server.
  server.checkAllStreamsDisconnect();
  EXPECT_EQ(server.streamCount(), 0);
}

TEST(connectToStream, wordsFromAPeerThatSpeaksFirstWaitForTheConnectToComplete) {
  manualTickClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  int port = 0;
  const int listener = listenRaw(&port);
  streamInfo* stream = server.connectToStreamNoWait("communication", "127.0.0.1", port, 1000, 1000);
  ASSERT_NE(stream, nullptr);
  testing::recorder channel;
  server.streamAddChannel(stream, 3, channel.function(), 0);
  const int accepted = ::accept(listener, nullptr, nullptr);
  const auto frame = frameBytes(3, pattern(12));
  ASSERT_EQ(::send(accepted, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  // poll() alone does not complete an outgoing connect, so the frame stays unread even though it
  // has already been sent.
  for (int round = 0; round < 20; ++round) server.poll();
  EXPECT_TRUE(channel.messages.empty());
  EXPECT_FALSE(stream->failures.any()) << "not taken as an opening request";
  // From here on the stream counts as connected, and the waiting frame can be delivered to channel
  // 3.
  ASSERT_EQ(server.checkConnectionProgress(stream), 1);
  for (int round = 0; round < 200 && channel.messages.empty(); ++round) server.poll();
  ASSERT_EQ(channel.messages.size(), 1u);
  EXPECT_EQ(channel.messages[0].data, pattern(12));
  ::close(accepted);
  ::close(listener);
}

TEST(connectToStream, unknownHostIsReportedAsAnAlert) {
  manualTickClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  // Names under .invalid are reserved not to resolve, so the lookup fails on a machine with or
  // without a network.
  EXPECT_EQ(server.connectToStream("communication", "no-such-host.invalid", 7000, 100, 100), nullptr);
  ASSERT_EQ(reports.alerts.size(), 1u);
  EXPECT_EQ(reports.alerts[0], "Error with IP name: no-such-host.invalid");
}

TEST(listening, portInUseIsAnAlertAndNoListener) {
  manualTickClock clock;
  collectingReporter reports;
  streamServer first(clock, reports);
  streamServer second(clock, reports);
  ASSERT_GT(first.startServer(0), 0);
  EXPECT_TRUE(first.areWeListening());
  EXPECT_EQ(second.startServer(first.listeningPort()), -1);
  EXPECT_FALSE(second.areWeListening());
  // Both servers share one reporter, so this also shows that the first one raised no alert.
  EXPECT_EQ(reports.alerts, std::vector<std::string>{"The specified address is already in use."});
  EXPECT_TRUE(reports.modals.empty());
  first.CloseEndpointL();
  EXPECT_FALSE(first.areWeListening());
  // Zero marks the absence of a listener.
  EXPECT_EQ(first.listenSocket, 0);
}

TEST(listening, oneAcceptPerListenerPerTick) {
  manualTickClock clock;
  collectingReporter reports;
  streamServer server(clock, reports);
  server.setListenAddress(INADDR_LOOPBACK);
  ASSERT_GT(server.startServer(0), 0);
  ASSERT_GT(server.startServer2(0), 0);
  sockaddr_in address{};
  // listeningPort() is used for the first listener, so the port of the second is read from its
  // socket.
  socklen_t size = sizeof address;
  ::getsockname(server.listenSocket2, reinterpret_cast<sockaddr*>(&address), &size);
  // The peers connect before anything is accepted, which leaves two connections waiting at each
  // listener. rawPeer cannot be copied, so the vector holds pointers.
  std::vector<std::unique_ptr<rawPeer>> peers;
  for (int port : {server.listeningPort(), server.listeningPort(), static_cast<int>(ntohs(address.sin_port)),
                   static_cast<int>(ntohs(address.sin_port))})
    peers.push_back(std::make_unique<rawPeer>(port));
  server.checkForIncomingConnection();
  // One connection is taken from each listener per call, so four waiting peers need two calls.
  EXPECT_EQ(server.streamCount(), 2);
  server.checkForIncomingConnection();
  EXPECT_EQ(server.streamCount(), 4);
  for (streamInfo* stream : server.allStreams()) {
    EXPECT_EQ(stream->connected, 1);
    EXPECT_EQ(stream->negotiated, 0);
    EXPECT_STREQ(stream->passwordS, initialStreamKey());
    // Each of the four flags is expected to be 1, so accepted streams start with checking and
    // encryption on in both directions.
    EXPECT_EQ(stream->verifyPacketsIn + stream->useEncryptionIn + stream->verifyPacketsOut + stream->useEncryptionOut, 4);
  }
  server.shutDown();
  EXPECT_EQ(server.streamCount(), 0);
  EXPECT_TRUE(server.areWeListening()) << "shutDown leaves the listeners";
}

// The program starts other programs (a web browser); none of them may hold a listener or a
// connection open after the server has closed it.
TEST(listening, socketsAreNotInheritedByStartedPrograms) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  ASSERT_GT(pair.host.startServer2(0), 0);
  // The sockets come from listening, accepting and connecting out. On Linux an accepted socket
  // does not take the close-on-exec flag from its listener, so each kind is checked separately.
  const struct {
    const char* name;
    int descriptor;
  } sockets[] = {{"listener", pair.host.listenSocket},
                 {"second listener", pair.host.listenSocket2},
                 {"accepted", pair.hostStream->socket},
                 {"connected out", pair.peerStream->socket}};
  for (const auto& socket : sockets)
    EXPECT_NE(::fcntl(socket.descriptor, F_GETFD) & FD_CLOEXEC, 0) << socket.name;
}

}  // namespace
}  // namespace pendrel
