// Invitations, requests for control and the connection methods: direct first, reverse when
// the viewer reports failure or the time-out passes, then the relay.

#include "foundation/packing.h"
#include "tests/corvane/service_fixture.h"

namespace pendrel::testing {
namespace {

// The sharing side as the service sees it: a client that sends what Pendrel sends (245,
// 249, 153 with 1, 157) by hand, and a desktop listener that challenges whoever connects,
// which is as far as a viewer needs to get to count as connected.
class sessions : public serviceFixture {
 protected:
  void SetUp() override {
    serviceFixture::SetUp();
    addAccount("sharer", "secret");
    addAccount("viewer", "secret");
    startService();
  }

  // The sharer is played by a client that leaves requests for control to the test.
  rendezvousViewer& sharerClient() {
    rendezvousViewerSettings quiet;
    quiet.answerControlRequests = false;
    return loggedIn("sharer", "secret", quiet);
  }

  void send(rendezvousViewer& from, const std::function<int32_t(uint8_t*, int32_t)>& pack) {
    std::vector<uint8_t> out(rendezvousLargestMessage);
    const int32_t length = pack(out.data(), static_cast<int32_t>(out.size()));
    ASSERT_GT(length, 0);
    from.sendRaw(out.data(), length);
  }

  // A host that sends its challenge as soon as a viewer opens "communication".
  struct challengingHost {
    challengingHost(tickClock& clock, reporter& report) : server(clock, report) {
      server.setListenAddress(0x7F000001);
      server.streamListen("communication", 200000, 200000, [this](streamInfo* stream, const char*) { challenge(stream); });
    }
    void challenge(streamInfo* stream) {
      // Type 2 of the desktop session's channel 1: the host's challenge string.
      uint8_t message[64];
      int32_t length = 0;
      stuffChar(message, &length, 2);
      stuffString(message, &length, "host challenge");
      server.sendMessageG(stream, 1, length, message);
      ++viewersSeen;
    }
    streamServer server;
    int viewersSeen = 0;
  };
};

TEST_F(sessions, RequestForControlLeadsToADirectSessionWithTheOneTimeCredentials) {
  rendezvousViewer& sharer = sharerClient();
  rendezvousViewer& viewer = loggedIn("viewer");
  challengingHost host(clock, reports);
  ASSERT_GT(host.server.startServer(0), 0);

  ASSERT_TRUE(viewer.requestControl("sharer"));
  ASSERT_GT(viewer.reversePort(), 0);
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(requestControlDesktopDeliveryType); }));
  EXPECT_EQ("viewer", notesOf(sharer, requestControlDesktopDeliveryType)[0].name);

  const int port = host.server.listeningPort();
  send(sharer, [&](uint8_t* o, int32_t c) { return packTryConnectingToShare(o, c, "viewer", port, "ONETIME", "SECRETX"); });
  ASSERT_TRUE(pumpUntil([&] {
    host.server.poll();
    return viewer.hasSession();
  }));
  EXPECT_FALSE(viewer.sessionCameReverse());
  const rendezvousNote offer = notesOf(viewer, directOfferType).at(0);
  EXPECT_EQ("sharer", offer.name);
  EXPECT_EQ("127.0.0.1", offer.text);  // the sharer's address as the service sees it
  EXPECT_EQ(port, offer.value);
  EXPECT_TRUE(pumpUntil([&] {
    host.server.poll();
    return host.viewersSeen == 1;
  }));
  // The report of success ends the offer: no reverse attempt follows, even after the time-out.
  advance(settings.directOfferTimeout + 60);
  EXPECT_FALSE(sharer.hasNote(reverseConnectType));
}

TEST_F(sessions, FailedDirectConnectionTurnsToReverseAndThenToTheRelay) {
  rendezvousViewer& sharer = sharerClient();
  rendezvousViewer& viewer = loggedIn("viewer");
  sharer.notes().clear();

  // Invitation accepted: the viewer's reverse port goes with the answer.
  send(sharer, [](uint8_t* o, int32_t c) { return packInviteControlDesktop(o, c, "viewer"); });
  ASSERT_TRUE(pumpUntil([&] { return viewer.hasNote(inviteControlDesktopDeliveryType); }));
  ASSERT_TRUE(viewer.answerInvitation("sharer", true));
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(inviteResponseDeliveryType); }));
  EXPECT_EQ(responseAccepted, notesOf(sharer, inviteResponseDeliveryType)[0].value);

  // The offered port has nothing behind it: the viewer reports failure, the service asks
  // the sharer to connect out to the viewer's reverse port.
  challengingHost closed(clock, reports);
  closed.server.startServer(0);
  const int deadPort = closed.server.listeningPort();
  closed.server.CloseEndpointL();
  send(sharer, [&](uint8_t* o, int32_t c) { return packTryConnectingToShare(o, c, "viewer", deadPort, "A", "B"); });
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(reverseConnectType); }));
  const rendezvousNote reverse = notesOf(sharer, reverseConnectType).at(0);
  EXPECT_EQ("viewer", reverse.name);
  EXPECT_EQ("127.0.0.1", reverse.text);
  EXPECT_EQ(viewer.reversePort(), reverse.value);

  // The sharer connects out ("communication") and challenges: the viewer's reverse session is it.
  challengingHost outward(clock, reports);
  streamInfo* stream =
      outward.server.connectToStreamNoWait("communication", "127.0.0.1", viewer.reversePort(), 200000, 200000);
  ASSERT_NE(nullptr, stream);
  bool challenged = false;
  ASSERT_TRUE(pumpUntil([&] {
    if (outward.server.checkConnectionProgress(stream) == 1 && !challenged) {
      outward.challenge(stream);
      challenged = true;
    }
    outward.server.poll();
    return viewer.hasSession();
  }));
  EXPECT_TRUE(viewer.sessionCameReverse());
}

TEST_F(sessions, ReverseFailureSends167AndTheViewerHearsOfTheRelay) {
  rendezvousViewer& sharer = sharerClient();
  rendezvousViewer& viewer = loggedIn("viewer");
  ASSERT_TRUE(viewer.requestControl("sharer"));
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(requestControlDesktopDeliveryType); }));
  send(sharer, [](uint8_t* o, int32_t c) { return packTryConnectingToShare(o, c, "viewer", 1, "A", "B"); });
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(reverseConnectType); }));
  send(sharer, [](uint8_t* o, int32_t c) { return packFailedTwoWayPortAttempts(o, c, "viewer"); });
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(relayShareStartType) && viewer.hasNote(relayViewPeerType); }));
  EXPECT_EQ("viewer", notesOf(sharer, relayShareStartType)[0].name);
  EXPECT_EQ("sharer", notesOf(viewer, relayViewPeerType)[0].name);
}

TEST_F(sessions, SilentViewerTimesOutIntoReverseThenRelay) {
  rendezvousViewer& sharer = sharerClient();
  rendezvousViewer& viewer = loggedIn("viewer");
  // A viewer that asks with a reverse port but never tries the offer.
  send(viewer, [](uint8_t* o, int32_t c) { return packRequestControlDesktop(o, c, "sharer", 45678); });
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(requestControlDesktopDeliveryType); }));
  send(sharer, [](uint8_t* o, int32_t c) { return packTryConnectingToShare(o, c, "viewer", 8881, "A", "B"); });
  ASSERT_TRUE(pumpUntil([&] { return viewer.hasNote(directOfferType); }));
  pumpTimes(50);
  EXPECT_FALSE(sharer.hasNote(reverseConnectType));
  advance(settings.directOfferTimeout + 10);
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(reverseConnectType); }));
  advance(settings.reverseTimeout + 10);
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(relayShareStartType); }));
}

TEST_F(sessions, AnswersAndOffersNobodyAskedForAreNotPassedOn) {
  rendezvousViewer& sharer = sharerClient();
  rendezvousViewer& viewer = loggedIn("viewer");
  // An acceptance without an invitation, an offer without a request.
  send(viewer, [](uint8_t* o, int32_t c) { return packInviteControlDesktopResponse(o, c, "sharer", responseAccepted, 4000); });
  send(sharer, [](uint8_t* o, int32_t c) { return packTryConnectingToShare(o, c, "viewer", 8881, "A", "B"); });
  pumpTimes(200);
  EXPECT_FALSE(sharer.hasNote(inviteResponseDeliveryType));
  EXPECT_FALSE(viewer.hasNote(directOfferType));

  // A declined request reaches the requester, and ends the matter.
  ASSERT_TRUE(viewer.requestControl("sharer"));
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(requestControlDesktopDeliveryType); }));
  send(sharer, [](uint8_t* o, int32_t c) { return packRequestControlDesktopResponse(o, c, "viewer", responseDeclined); });
  ASSERT_TRUE(pumpUntil([&] { return viewer.hasNote(requestResponseDeliveryType); }));
  EXPECT_EQ(responseDeclined, notesOf(viewer, requestResponseDeliveryType)[0].value);
  send(sharer, [](uint8_t* o, int32_t c) { return packTryConnectingToShare(o, c, "viewer", 8881, "A", "B"); });
  pumpTimes(200);
  EXPECT_FALSE(viewer.hasNote(directOfferType));

  // A viewing application asked for control answers that it only views.
  send(sharer, [](uint8_t* o, int32_t c) { return packRequestControlDesktop(o, c, "viewer"); });
  ASSERT_TRUE(pumpUntil([&] { return sharer.hasNote(requestResponseDeliveryType); }));
  EXPECT_EQ(responseIsViewingApplication, notesOf(sharer, requestResponseDeliveryType)[0].value);
}

}  // namespace
}  // namespace pendrel::testing
