/*
 * Runs the viewer's session code against small scripted hosts on loopback, with both ends driven
 * by hand: a test alternates the viewer's poll() with the host's until a condition holds or a
 * round limit is reached. The hosts play just the login part of the protocol: a challenge goes out
 * as soon as a stream opens, and whatever the viewer sends back is recorded. The tests then judge
 * the viewer by its phase, its events and those records. They cover a host that fails to prove the
 * password, a port nobody listens on, and challenges whose digest contains an early zero byte.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting.h"
#include "platform/ticks.h"
#include "session/challenge.h"
#include "session/session_messages.h"
#include "stream/stream_server.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel::testing {
namespace {

// A host that knows only a wrong password: it challenges, accepts whatever the viewer
// answers and proves itself with the wrong password.
class impostorHost {
 public:
  impostorHost() : server(clock, reports) {
    server.setListenAddress(INADDR_LOOPBACK);
    streamOffer* offer = server.streamListen("communication", communicationMessageSize, communicationMessageSize,
                                             [this](streamInfo* opened, const char*) {
                                               // Kept because received() replies through this
                                               // member, not through the stream its callback is
                                               // given. It must be set before the first reply can
                                               // be needed.
                                               stream = opened;
                                               uint8_t message[64];
                                               server.sendMessageG(stream, startChannel,
                                                                   packPassWordChallenge(message, "impostor"), message);
                                             });
    server.streamOfferChannel(offer, startChannel,
                              [this](streamInfo*, int, const uint8_t* data, int32_t length) { received(data, length); },
                              0);
    // Port 0 lets the system choose a free port; the test asks listeningPort() for the number
    // afterwards.
    server.startServer(0);
  }

  // Plays the host's half of the mutual login. The type is stored before it is looked at, so types
  // also shows messages this host has no answer for.
  void received(const uint8_t* data, int32_t length) {
    byteReader reader(data, length);
    const int32_t type = readStartType(reader);
    types.push_back(type);
    uint8_t message[64];
    if (type == passWordResponseType) {
      // The response is accepted without being read. That carries the viewer past its own login,
      // to the step where the host has to prove itself.
      server.sendMessageG(stream, startChannel, packPassWordStatus(message, true), message);
    } else if (type == passWordChallengeType) {
      char challenge[challengeCapacity];
      if (!readPassWordChallenge(reader, challenge)) return;
      char wrong[17];
      sessionPassWord("guessed", wrong);
      uint8_t digest[16];
      // Challenge and user name are the right ones and the digest is built the usual way, so the
      // password "guessed" is the one thing that can make this proof fail.
      passWordResponseDigest(challenge, "alice", wrong, digest);
      server.sendMessageG(stream, startChannel, packPassWordResponse(message, digest), message);
    } else if (type == passWordStatusType) {
      statuses.push_back(reader.readChar());
    }
  }

  // The server is constructed from clock and reports, so these two stay declared before it:
  // members are built in this order and destroyed in reverse.
  manualTickClock clock;
  collectingReporter reports;
  streamServer server;
  streamInfo* stream = nullptr;
  std::vector<int32_t> types;
  std::vector<int32_t> statuses;
};

// Separates the two directions of the login. The host has accepted the viewer, so hostAccepted()
// is true, yet the session must end because the host's own answer came from another password.
TEST(ViewerSession, HostThatCannotProveThePasswordIsRefused) {
  impostorHost host;
  collectingReporter reports;
  viewerSession viewer(host.clock, reports);
  std::string ended;
  viewer.setEvents({nullptr, nullptr, nullptr, [&](const char* reason) { ended = reason; }});
  ASSERT_TRUE(viewer.connect("127.0.0.1", host.server.listeningPort(), "alice", "wonderland", {}));
  for (int round = 0; round < 400 && viewer.phase() != viewerPhase::ended; ++round) {
    viewer.poll();
    host.server.poll();
  }
  // The viewer has already ended, but its refusal may still be on the way. These extra rounds let
  // the host read it before statuses is checked.
  for (int round = 0; round < 20; ++round) host.server.poll();
  ASSERT_EQ(viewer.phase(), viewerPhase::ended);
  EXPECT_EQ(ended, "the host could not prove the password");
  EXPECT_TRUE(viewer.hostAccepted());
  EXPECT_FALSE(viewer.hostProven());
  // The impostor hears the refusal and never gets the viewer's protection wishes.
  EXPECT_EQ(host.statuses, std::vector<int32_t>{0});
  for (int32_t type : host.types) EXPECT_NE(type, securityFeaturesType);
}

// The probe server serves to obtain a port number that was free a moment ago. It is destroyed at
// the end of its block, before the viewer connects, so nobody is listening there.
TEST(ViewerSession, UnreachableHostEndsTheSession) {
  manualTickClock clock;
  collectingReporter reports;
  int port = 0;
  {
    streamServer probe(clock, reports);
    probe.setListenAddress(INADDR_LOOPBACK);
    probe.startServer(0);
    port = probe.listeningPort();
  }
  viewerSession viewer(clock, reports);
  std::string ended;
  viewer.setEvents({nullptr, nullptr, nullptr, [&](const char* reason) { ended = reason; }});
  // The result of connect() is not checked: whether the failure shows here or in a later poll, the
  // session has to reach the ended phase with a reason.
  viewer.connect("127.0.0.1", port, "alice", "wonderland", {});
  for (int round = 0; round < 400 && viewer.phase() != viewerPhase::ended; ++round) viewer.poll();
  EXPECT_EQ(viewer.phase(), viewerPhase::ended);
  EXPECT_FALSE(ended.empty());
}


// What a host does when the viewer says goodbye.
enum class goodbye {
  closes,              // closes the connection, as a host ending the session does
  isIgnored,           // leaves the connection open
  closesAndListensLate // closes everything and listens again a few rounds later
};

// A host that hands out the challenges it is given, one per connection, and keeps what
// each connection said.
class challengeListHost {
 public:
  explicit challengeListHost(std::vector<std::string> challenges, goodbye onGoodbye = goodbye::closes)
      : challenges_(std::move(challenges)), onGoodbye_(onGoodbye) {
    listen(0);
  }

  // One round of the host.
  void poll() {
    if (server) server->poll();
    // The restart is requested from heard(), which runs inside server->poll(). Destroying the
    // server there would pull it away under its own call, so the flag delays that until poll() has
    // returned.
    if (restartWanted_) {
      restartWanted_ = false;
      server.reset();
      // The next polls count 3 down to 2, 1 and 0, so the third one after the reset listens again.
      // It uses the stored port, where the viewer keeps trying.
      quietRounds_ = 3;
    } else if (!server && --quietRounds_ == 0) {
      listen(port_);
    }
  }
  int port() const { return port_; }
  int32_t openConnections() const { return server ? server->streamCount() : 0; }

  struct connection {
    std::vector<int32_t> types;
    // Zero-filled, so a first byte other than zero tells the waiting loops that an answer has
    // arrived.
    char response[sessionStringCapacity] = {};
  };
  manualTickClock clock;
  collectingReporter reports;
  std::unique_ptr<streamServer> server;
  // streams[i] belongs to connections[i]. A restart clears streams, whose pointers belonged to the
  // old server, while connections keeps its history for the test.
  std::vector<streamInfo*> streams;
  std::vector<connection> connections;

 private:
  void listen(int port) {
    server = std::make_unique<streamServer>(clock, reports);
    streams.clear();
    server->setListenAddress(INADDR_LOOPBACK);
    streamOffer* offer = server->streamListen("communication", communicationMessageSize, communicationMessageSize,
                                              [this](streamInfo* opened, const char*) { opening(opened); });
    server->streamOfferChannel(offer, startChannel,
                               [this](streamInfo* from, int, const uint8_t* data, int32_t length) {
                                 heard(from, data, length);
                               },
                               0);
    server->startServer(port);
    port_ = server->listeningPort();
  }

  void opening(streamInfo* opened) {
    const size_t index = connections.size();
    connections.push_back({});
    // Keeps the two lists aligned. Without a restart the size already fits; after one, with a
    // single earlier connection, streams grows from empty to one null entry and the new stream
    // lands at index 1.
    streams.resize(index);
    streams.push_back(opened);
    uint8_t message[300];
    // Challenges are handed out in turn and start over at the end of the list: with two of them, a
    // third connection would get the first again.
    const std::string& challenge = challenges_[index % challenges_.size()];
    server->sendMessageG(opened, startChannel, packPassWordChallenge(message, challenge.c_str()), message);
  }

  void heard(streamInfo* from, const uint8_t* data, int32_t length) {
    // The newest connection first: a closed one's record may be reused.
    for (size_t i = streams.size(); i-- > 0;) {
      if (streams[i] != from) continue;
      byteReader reader(data, length);
      const int32_t type = readStartType(reader);
      connections[i].types.push_back(type);
      if (type == passWordResponseType) readPassWordResponse(reader, connections[i].response);
      // With goodbye::isIgnored neither this line nor the next one acts, and the connection stays
      // open.
      if (type == disconnectRequestType && onGoodbye_ == goodbye::closes) server->setNeedToClose(from);
      if (type == disconnectRequestType && onGoodbye_ == goodbye::closesAndListensLate) restartWanted_ = true;
      return;
    }
  }

  std::vector<std::string> challenges_;
  goodbye onGoodbye_;
  int port_ = 0;
  bool restartWanted_ = false;
  int quietRounds_ = 0;
};

// A challenge text whose digest for alice's password has its first zero byte at zeroAt.
std::string challengeWithZeroAt(size_t zeroAt) {
  char password[17];
  sessionPassWord("wonderland", password);
  // Tries numbered texts until one has the wanted digest. A given byte is zero about once in 256
  // digests, so positions 0, 3 and 4 take a few hundred tries on average, while 16, no zero byte
  // at all, usually comes within the first few.
  for (uint32_t counter = 0;; ++counter) {
    const std::string challenge = "Fri Dec 18 15:00:00 2026\n" + std::to_string(counter);
    uint8_t digest[16];
    passWordResponseDigest(challenge, "alice", password, digest);
    if (digestTextLength(digest) == zeroAt) return challenge;
  }
}

// The answer is kept as text that ends at the first zero byte, so a digest with its zero at 0 or 3
// leaves too little of itself. The viewer must then say goodbye without answering and come back
// for another challenge.
TEST(ViewerSession, AChallengeItsDigestCannotAnswerIsLeftForAFreshOne) {
  // The new connection follows the host's close of the old one, or a second without it, and
  // is tried again while the host is not listening yet.
  struct row {
    size_t zeroAt;
    goodbye onGoodbye;
  };
  for (row r : {row{0, goodbye::closes}, row{3, goodbye::closes}, row{3, goodbye::isIgnored},
                row{3, goodbye::closesAndListensLate}}) {
    SCOPED_TRACE(::testing::Message() << "zero at " << r.zeroAt << ", goodbye " << static_cast<int>(r.onGoodbye));
    const std::string good = challengeWithZeroAt(16);
    challengeListHost host({challengeWithZeroAt(r.zeroAt), good}, r.onGoodbye);
    collectingReporter reports;
    viewerSession viewer(host.clock, reports);
    int statuses = 0;
    viewer.setEvents({nullptr, [&](bool) { ++statuses; }, nullptr, nullptr});
    ASSERT_TRUE(viewer.connect("127.0.0.1", host.port(), "alice", "wonderland", {}));
    bool secondWhileFirstOpen = false;
    for (int round = 0; round < 600 && !(host.connections.size() == 2 && host.connections[1].response[0]); ++round) {
      viewer.poll();
      host.poll();
      if (host.connections.size() == 2 && host.openConnections() == 2) secondWhileFirstOpen = true;
      // With goodbye::closes the clock stands still, so the new connection cannot come from the
      // one-second wait and must follow the host's close. The other rows need time to pass.
      if (r.onGoodbye != goodbye::closes) host.clock.advance(1);
    }
    ASSERT_EQ(host.connections.size(), 2u) << viewer.endReason();
    if (r.onGoodbye == goodbye::closes) {
      EXPECT_FALSE(secondWhileFirstOpen);
    }
    // Also 1 for the host that listens late: repeated attempts to reach it belong to the same
    // reconnect.
    EXPECT_EQ(viewer.freshChallengeReconnects(), 1);
    // The first connection heard only the viewer's goodbye: no answer, nothing to report.
    EXPECT_EQ(host.connections[0].types, std::vector<int32_t>{disconnectRequestType});
    EXPECT_EQ(statuses, 0);
    EXPECT_NE(viewer.phase(), viewerPhase::ended);
    // The second one got the whole digest for its challenge.
    char password[17];
    sessionPassWord("wonderland", password);
    uint8_t digest[16];
    passWordResponseDigest(good, "alice", password, digest);
    EXPECT_EQ(std::string(host.connections[1].response), std::string(reinterpret_cast<char*>(digest), 16));
  }
}

// The other side of the limit: a zero at 3 makes the viewer reconnect, while at 4 it sends the
// four bytes in front of the zero and stays on its first connection.
TEST(ViewerSession, AChallengeWithFourBytesBeforeTheZeroIsAnsweredAtOnce) {
  const std::string challenge = challengeWithZeroAt(4);
  challengeListHost host({challenge});
  collectingReporter reports;
  viewerSession viewer(host.clock, reports);
  ASSERT_TRUE(viewer.connect("127.0.0.1", host.port(), "alice", "wonderland", {}));
  for (int round = 0; round < 400 && !(host.connections.size() == 1 && host.connections[0].response[0]); ++round) {
    viewer.poll();
    host.poll();
  }
  ASSERT_EQ(host.connections.size(), 1u);
  EXPECT_EQ(viewer.freshChallengeReconnects(), 0);
  EXPECT_EQ(std::strlen(host.connections[0].response), 4u);
}

}  // namespace
}  // namespace pendrel::testing
