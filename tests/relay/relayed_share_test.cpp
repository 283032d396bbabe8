// The relayed share without the service in between: what the share wraps for its peer is
// handed to a viewer of the viewer library as the service would deliver it, and what the
// viewer sends comes back through the unwrap. The display is in memory, the input recorded.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "platform/memory_frame_buffer.h"
#include "platform/recording_input.h"
#include "relay/relay_settings.h"
#include "tests/e2e/depth_oracle.h"
#include "relay/relayed_shares.h"
#include "session/session_messages.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {
namespace {

// Plays both ends of a relayed share in one process. The callbacks given to relayedShares queue
// what the share wraps in toViewer, and the fixture, acting as the viewer's relayRoute, queues the
// viewer's messages in fromViewer. Each round ticks the share, empties the first queue into the
// viewer, polls the viewer and empties the second queue into unwrap, so a test has to run rounds
// for the two sides to talk. The share must be started before the viewer, because its challenge is
// the first thing the viewer answers.
struct wrapped {
  std::string peer;
  int channel;
  std::vector<uint8_t> data;
};

class RelayedShare : public ::testing::Test, public relayRoute {
 protected:
  void SetUp() override {
    display.fillRect(0, 0, 320, 200, 0x00336699);
    // The second rectangle covers (50, 40) and leaves (5, 5) in the first colour, so the picture
    // test can tell the two areas apart.
    display.fillRect(40, 30, 100, 60, 0x00FFCC00);
    relayedSharesServices services{clock, report, prefs, display, input};
    services.wrap = [this](const std::string& peer, int channel, int32_t length, const void* data) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      // The bytes are copied because they are delivered later in a round, after this call has
      // returned.
      toViewer.push_back({peer, channel, std::vector<uint8_t>(bytes, bytes + length)});
      return 0;
    };
    // The flag is read at each call, so a test can lose the service in the middle of a share by
    // clearing serviceUp.
    services.serviceStreamExists = [this] { return serviceUp; };
    services.endDirectShare = [this] { ++directEnded; };
    services.restoreDirectShare = [this] { ++directRestored; };
    services.sendShareDisconnect = [this](const std::string& peer) { disconnectsSent.push_back(peer); };
    services.soundArrived = [this](const uint8_t* data, int32_t length) { sounds.emplace_back(data, data + length); };
    services.whiteboardArrived = [this](const uint8_t* data, int32_t length) { shapes.emplace_back(data, data + length); };
    shares = std::make_unique<relayedShares>(std::move(services));
  }

  // relayRoute of the viewer: what it sends arrives at the share as the service delivers it.
  int sendObjectDataToUser(int channel, int32_t length, const void* data) override {
    // The sender is fixed as "bob", so a test that uses the viewer has to start the share for that
    // name. Only channel 51 is renumbered: a message sent on 51 reaches unwrap on 50, one sent on
    // 2 stays on 2.
    fromViewer.push_back({"bob", channel == 51 ? 50 : channel,
                          std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length)});
    return 0;
  }

  // One round: the share's tick, the deliveries both ways (each display message confirmed
  // unless held), the viewer's poll.
  void round(bool confirmDisplay = true) {
    // The tick comes first, so what it wraps is delivered in the same round.
    shares->maintainSharingPassThrough();
    while (!toViewer.empty()) {
      // The message is taken off the queue before it is handled, so a callback may append to the
      // queue while the loop runs.
      wrapped message = std::move(toViewer.front());
      toViewer.pop_front();
      // Display messages are counted whether or not they are confirmed, which lets a test see when
      // the share stops sending.
      if (message.channel == 4) {
        ++displayMessages;
        if (confirmDisplay) shares->displayDelivered();
      }
      // The viewer takes the share's channel 51 as 1, other channels unchanged. Until startViewer
      // has run the messages are popped and lost, so a round before it would throw away the
      // challenge.
      if (viewerStarted) viewer.deliverRelayed(message.channel == 51 ? 1 : message.channel, message.data.data(),
                                               static_cast<int32_t>(message.data.size()));
    }
    if (viewerStarted) viewer.poll();
    while (!fromViewer.empty()) {
      wrapped message = std::move(fromViewer.front());
      fromViewer.pop_front();
      shares->unwrap(message.peer, message.channel, message.data.data(), static_cast<int32_t>(message.data.size()));
    }
    clock.advance(1);
  }
  // The condition is tested before each round and once more at the end, so one that already holds
  // costs no round. The limit turns a condition that never comes true into a failed test instead
  // of a hang.
  bool roundsUntil(const std::function<bool()>& done, int rounds = 2000) {
    for (int i = 0; i < rounds && !done(); ++i) round();
    return done();
  }
  void startViewer() {
    viewerWishes wishes;
    wishes.resolution = 8;
    wishes.maxOutstanding = 8;
    // A failed ASSERT leaves only this helper. viewerStarted then stays false, and the caller's
    // wait for the ready phase fails in turn.
    ASSERT_TRUE(viewer.viewRelayed(*this, relayUserNameDefault, relayUserPasswordDefault, wishes));
    viewerStarted = true;
  }

  manualTickClock clock;
  collectingReporter report;
  // Built from report and clock, so those two must be declared above it.
  appPreferences prefs{report, clock};
  memoryFrameBuffer display{320, 200, 4};
  recordingInputSink input;
  std::unique_ptr<relayedShares> shares;
  std::deque<wrapped> toViewer, fromViewer;
  std::vector<std::string> disconnectsSent;
  std::vector<std::vector<uint8_t>> sounds, shapes;
  bool serviceUp = true;
  int directEnded = 0, directRestored = 0;
  int displayMessages = 0;
  viewerSession viewer{clock, report};
  bool viewerStarted = false;
};

TEST_F(RelayedShare, NegotiationLeavesOnChannel51AndTheViewersArrivesOn50) {
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  EXPECT_EQ(directEnded, 1);
  // No round has run yet: startRelayedShare itself has queued the challenge.
  ASSERT_FALSE(toViewer.empty());
  EXPECT_EQ(toViewer.front().peer, "bob");
  EXPECT_EQ(toViewer.front().channel, 51) << "the challenge";
  EXPECT_EQ(toViewer.front().data[0], passWordChallengeType);
  startViewer();
  ASSERT_TRUE(roundsUntil([&] { return viewer.phase() == viewerPhase::ready; })) << viewer.endReason();
  EXPECT_TRUE(shares->share(0)->remoteIsAuthorized());
}

TEST_F(RelayedShare, TheViewersPictureEqualsTheDisplayAtDepthEightAndInputActs) {
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  startViewer();
  ASSERT_TRUE(roundsUntil([&] { return viewer.phase() == viewerPhase::ready; })) << viewer.endReason();
  // Depth and width are tested before the pixels, so no pixel is read from a picture that has not
  // yet taken the display's size. The expected values are the display's colours reduced to
  // eight-bit indexes by the oracle.
  ASSERT_TRUE(roundsUntil([&] {
    const viewerPicture& picture = viewer.picture();
    return picture.depth == 8 && picture.width == 320 && viewer.tilesReceived() > 0 &&
           picture.pixel(50, 40) == e2e::expectedIndex8(0x00FFCC00) && picture.pixel(5, 5) == e2e::expectedIndex8(0x00336699);
  })) << viewer.tilesReceived();
  EXPECT_EQ(shares->share(0)->engine().sectionHeight(), 41) << "small sections, so a tile fits the wrap";
  viewer.sendMouse(10, 20, 0);
  ASSERT_TRUE(roundsUntil([&] { return !input.events().empty(); }));
}

TEST_F(RelayedShare, ElevenUnconfirmedDisplayMessagesHoldTheScreenUntilOneIsConfirmed) {
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  startViewer();
  ASSERT_TRUE(roundsUntil([&] { return viewer.phase() == viewerPhase::ready; })) << viewer.endReason();
  // The display keeps changing and nothing is confirmed: the share stops at eleven
  // outstanding.
  uint32_t colour = 1;
  // Each call paints a new colour, 0x00010305, then 0x0002060A and so on. With an unchanged
  // display the share would have nothing to send, and its silence would prove nothing.
  auto changingRound = [&] {
    display.fillRect(0, 0, 320, 200, colour++ * 0x00010305);
    round(false);
  };
  for (int i = 0; i < 200; ++i) changingRound();
  EXPECT_EQ(shares->relayDisplayOutstanding(), relayDisplayAllowance + 1);
  const int held = displayMessages;
  // Fifty more changes without a confirmation must not add a single display message.
  for (int i = 0; i < 50; ++i) changingRound();
  EXPECT_EQ(displayMessages, held);
  shares->displayDelivered();
  for (int i = 0; i < 5; ++i) changingRound();
  EXPECT_GT(displayMessages, held);
}

TEST_F(RelayedShare, TheViewersSoundAndShapesReachTheHostsChannelsOnlyOnceItIsProven) {
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  const uint8_t early[] = {1, 2, 3};
  // The peer name is the right one and the share is running, so only the missing proof can hold
  // these bytes back.
  shares->unwrap("bob", 6, early, sizeof early);
  shares->unwrap("bob", 8, early, sizeof early);
  EXPECT_TRUE(sounds.empty() && shapes.empty()) << "nothing before the viewer proved the relay user";
  startViewer();
  ASSERT_TRUE(roundsUntil([&] { return viewer.phase() == viewerPhase::ready; })) << viewer.endReason();
  const std::vector<uint8_t> samples(400, 0x90);
  ASSERT_GE(viewer.sendSound(samples.data(), static_cast<int32_t>(samples.size()), 3), 0);
  ASSERT_TRUE(roundsUntil([&] { return !sounds.empty(); }));
  EXPECT_GT(sounds.front().size(), 0u);
  // The tool is chosen before the press; press, drag and release then make up one finished shape.
  viewer.boardChoices().currentTool = 5;
  viewer.whiteboard().board().press({10, 10});
  viewer.whiteboard().board().drag({60, 40});
  viewer.whiteboard().board().release({60, 40}, 0);
  ASSERT_TRUE(roundsUntil([&] { return !shapes.empty(); }));
}

TEST_F(RelayedShare, MessagesFromAnotherUserOrWithoutAShareChangeNothing) {
  const uint8_t mouse[] = {0, 10, 0, 20, 0};
  shares->unwrap("bob", 2, mouse, sizeof mouse);  // no share yet
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  startViewer();
  ASSERT_TRUE(roundsUntil([&] { return viewer.phase() == viewerPhase::ready; }));
  // Counted once the viewer is ready, so the comparison covers just the two foreign messages, one
  // on the mouse channel and one on the negotiation channel.
  const size_t events = input.events().size();
  shares->unwrap("mallory", 2, mouse, sizeof mouse);
  shares->unwrap("mallory", 50, mouse, sizeof mouse);
  EXPECT_EQ(input.events().size(), events);
  EXPECT_EQ(shares->share(0)->peer(), "bob");
}

TEST_F(RelayedShare, EndNoticesAndTheSlots) {
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  // A new start replaces slot 0.
  ASSERT_EQ(shares->startRelayedShare("cid"), 1);
  EXPECT_EQ(shares->nextAvailableShare(), 1);
  EXPECT_EQ(shares->share(0)->peer(), "cid");
  EXPECT_EQ(directEnded, 1) << "the direct share ends once";
  // 168 marks the share and shows the text once; again it shows nothing.
  EXPECT_EQ(shares->peerOffline("cid"), "The user \"cid\" is no longer online.");
  EXPECT_EQ(shares->peerOffline("cid"), "");
  // The tick in this round clears the marked share, which frees slot 0 and restores the direct
  // share.
  round();
  EXPECT_FALSE(shares->running());
  EXPECT_EQ(shares->nextAvailableShare(), 0);
  EXPECT_EQ(directRestored, 1) << "the user's own share listens again";
  ASSERT_FALSE(report.alerts.empty());
  // A search limited to position 0 tests how the text starts; what follows "on " is left out of
  // the comparison.
  EXPECT_EQ(report.alerts.back().rfind("The remote user has disconnected from you on ", 0), 0u);

  // 240 and a lost service end it the same way; the user's Disconnect tells the peer.
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  shares->viewerLeft();
  round();
  EXPECT_FALSE(shares->running());
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  serviceUp = false;
  round();
  EXPECT_FALSE(shares->running());
  // Set back before the next start, or the lost service would end that share too.
  serviceUp = true;
  ASSERT_EQ(shares->startRelayedShare("bob"), 1);
  const size_t alerts = report.alerts.size();
  // No round follows: the user's own disconnect has to end the share at once.
  shares->disconnectShare();
  EXPECT_EQ(disconnectsSent, std::vector<std::string>{"bob"});
  EXPECT_FALSE(shares->running());
  EXPECT_EQ(report.alerts.size(), alerts) << "a removal by the user shows no text";
}

TEST_F(RelayedShare, ADisplayThatCannotBeSharedIsRefused) {
  memoryFrameBuffer threeBytes(320, 200, 3);
  // The callbacks stay unset, since a refused start has nothing to wrap.
  relayedSharesServices services{clock, report, prefs, threeBytes, input};
  relayedShares refusing(std::move(services));
  EXPECT_EQ(refusing.startRelayedShare("bob"), -1);
  EXPECT_FALSE(refusing.running());
  ASSERT_FALSE(report.modals.empty());
}

}  // namespace
}  // namespace pendrel
