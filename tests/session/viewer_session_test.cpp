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
                                               stream = opened;
                                               uint8_t message[64];
                                               server.sendMessageG(stream, startChannel,
                                                                   packPassWordChallenge(message, "impostor"), message);
                                             });
    server.streamOfferChannel(offer, startChannel,
                              [this](streamInfo*, int, const uint8_t* data, int32_t length) { received(data, length); },
                              0);
    server.startServer(0);
  }

  void received(const uint8_t* data, int32_t length) {
    byteReader reader(data, length);
    const int32_t type = readStartType(reader);
    types.push_back(type);
    uint8_t message[64];
    if (type == passWordResponseType) {
      server.sendMessageG(stream, startChannel, packPassWordStatus(message, true), message);
    } else if (type == passWordChallengeType) {
      char challenge[challengeCapacity];
      if (!readPassWordChallenge(reader, challenge)) return;
      char wrong[17];
      sessionPassWord("guessed", wrong);
      uint8_t digest[16];
      passWordResponseDigest(challenge, "alice", wrong, digest);
      server.sendMessageG(stream, startChannel, packPassWordResponse(message, digest), message);
    } else if (type == passWordStatusType) {
      statuses.push_back(reader.readChar());
    }
  }

  manualTickClock clock;
  collectingReporter reports;
  streamServer server;
  streamInfo* stream = nullptr;
  std::vector<int32_t> types;
  std::vector<int32_t> statuses;
};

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
  for (int round = 0; round < 20; ++round) host.server.poll();
  ASSERT_EQ(viewer.phase(), viewerPhase::ended);
  EXPECT_EQ(ended, "the host could not prove the password");
  EXPECT_TRUE(viewer.hostAccepted());
  EXPECT_FALSE(viewer.hostProven());
  // The impostor hears the refusal and never gets the viewer's protection wishes.
  EXPECT_EQ(host.statuses, std::vector<int32_t>{0});
  for (int32_t type : host.types) EXPECT_NE(type, securityFeaturesType);
}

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
  viewer.connect("127.0.0.1", port, "alice", "wonderland", {});
  for (int round = 0; round < 400 && viewer.phase() != viewerPhase::ended; ++round) viewer.poll();
  EXPECT_EQ(viewer.phase(), viewerPhase::ended);
  EXPECT_FALSE(ended.empty());
}

}  // namespace
}  // namespace pendrel::testing
