#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "security/protection.h"
#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

TEST(ShareDriver, AcknowledgementsWaitAndDrainMostRecentFirst) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  // No viewer yet: every acknowledgement waits.
  const int channels[] = {5, 5, 11};
  for (int channel : channels) fixture.host->sendAck(channel);
  for (int i = 0; i < 97; ++i) fixture.host->sendAck(6);
  EXPECT_EQ(fixture.host->acknowledgementsWaiting(), 100);
  EXPECT_TRUE(fixture.hostReports.alerts.empty());
  fixture.host->sendAck(7);  // the 101st is lost
  EXPECT_EQ(fixture.hostReports.alerts, std::vector<std::string>{backAckOverflowText});
  EXPECT_EQ(fixture.host->acknowledgementsWaiting(), 100);

  viewerSession& viewer = fixture.connectViewer("alice", "wonderland");
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.acknowledgements().size() == 100; }));
  EXPECT_EQ(fixture.host->acknowledgementsWaiting(), 0);
  // Each went as its own two-byte message, the last buffered first.
  std::vector<int32_t> want(97, 6);
  want.insert(want.end(), {11, 5, 5});
  EXPECT_EQ(viewer.acknowledgements(), want);
  for (const auto& message : viewer.received())
    if (message.type == ackType) EXPECT_EQ(message.length, 2);
  // Acknowledgements are not a session: the handshake goes on as usual.
  EXPECT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ready; }));
}

TEST(ShareDriver, WaitingAcknowledgementsHoldBackPacedSends) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  streamInfo* stream = fixture.host->server()->allStreams().front();
  fixture.host->flags().insideInterrupt = 1;  // inside the task every acknowledgement waits
  for (int i = 0; i < 51; ++i) fixture.host->sendAck(5);
  fixture.host->flags().insideInterrupt = 0;
  EXPECT_EQ(fixture.host->server()->canSendMessage(stream, displayChannel), 0);
  EXPECT_EQ(fixture.host->server()->canSendMessage(stream, startChannel), 0);
  fixture.host->callThisFunction();
  EXPECT_EQ(fixture.host->acknowledgementsWaiting(), 0);
  EXPECT_EQ(fixture.host->server()->canSendMessage(stream, displayChannel), 1);
}

TEST(ShareDriver, ProtectionFailuresAreReportedInOrderAndEndTheSession) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  fixture.pumpTimes(5);
  streamInfo* stream = fixture.host->server()->allStreams().front();
  stream->failures.decryptFailed = 1;
  stream->failures.missingDigest = 1;
  stream->peerClosed = 1;
  fixture.host->callThisFunction();
  ASSERT_EQ(fixture.hostReports.alerts.size(), 3u);
  EXPECT_EQ(fixture.hostReports.alerts[0], protectionFailureText(protectionFailure::missingDigest));
  EXPECT_EQ(fixture.hostReports.alerts[1], protectionFailureText(protectionFailure::decryptFailed));
  EXPECT_EQ(fixture.hostReports.alerts[2].rfind("The remote user has disconnected from you on ", 0), 0u);
  EXPECT_FALSE(fixture.host->areWeConnected());
  EXPECT_TRUE(fixture.host->areWeListening());
}

TEST(ShareDriver, UnverifiedFrameOnAVerifiedStreamDropsTheViewer) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerWishes wishes;
  wishes.verifyPacketsOut = true;
  viewerSession& viewer = fixture.readyViewer(wishes);
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  fixture.pumpTimes(5);
  viewer.stream()->verifyPacketsOut = 0;  // a forged frame without its digest
  viewer.sendMouse(1, 1, 0);
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.host->areWeConnected(); }));
  ASSERT_FALSE(fixture.hostReports.alerts.empty());
  EXPECT_EQ(fixture.hostReports.alerts[0], protectionFailureText(protectionFailure::missingDigest));
  EXPECT_TRUE(fixture.input.texts().size() <= 1);  // only the session start's nudge
}

TEST(ShareDriver, ReadyBeforeProtectionRaisesTheHackerAlert) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.connectViewer("alice", "wonderland");
  ASSERT_TRUE(fixture.pumpUntil([&] { return !viewer.received().empty(); }));
  viewerReadyMessage ready;
  std::strcpy(ready.machineType, "MACX");
  uint8_t message[64];
  viewer.sendRaw(startChannel, message, packViewerReady(message, ready));
  fixture.pumpTimes(3);
  EXPECT_EQ(fixture.hostReports.alerts, std::vector<std::string>{hackerAlertText});
  EXPECT_FALSE(fixture.host->state().viewerReadyLater);
  EXPECT_FALSE(fixture.host->state().viewingReady);
}

TEST(ShareDriver, EmptyResponseIsRefused) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.addViewer();
  std::vector<bool> statuses;
  viewer.setEvents({nullptr, [&](bool ok) { statuses.push_back(ok); }, nullptr, nullptr});
  // Answer the challenge with the empty string instead of a digest.
  viewer.connect("127.0.0.1", fixture.host->listeningPort(), "alice", "wonderland", {});
  ASSERT_TRUE(fixture.pumpUntil([&] { return !viewer.received().empty(); }));
  const uint8_t empty[] = {passWordResponseType, 0};
  viewer.sendRaw(startChannel, empty, sizeof empty);
  ASSERT_TRUE(fixture.pumpUntil([&] { return statuses.size() == 2; }));
  // Its own correct answer went first; the empty one is refused.
  EXPECT_EQ(statuses, (std::vector<bool>{true, false}));
  EXPECT_FALSE(fixture.host->state().remoteIsAuthorized);
}

TEST(ShareDriver, FiveByteFeaturesApplyAtOnce) {
  // Without the activation message the host must switch its inbound demands when it reads the
  // features; otherwise the viewer's unprotected frames would be refused.
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerWishes wishes;
  wishes.fiveByteFeatures = true;
  viewerSession& viewer = fixture.readyViewer(wishes);
  ASSERT_EQ(viewer.phase(), viewerPhase::ready) << viewer.endReason();
  fixture.pumpTimes(5);
  const streamInfo* stream = fixture.host->state().commStream;
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->verifyPacketsIn, 0);
  EXPECT_EQ(stream->useEncryptionIn, 0);
  EXPECT_TRUE(fixture.host->state().viewerReadyLater || fixture.host->state().viewingReady);
  EXPECT_TRUE(fixture.hostReports.alerts.empty());
}

TEST(ShareDriver, TimerTaskIsInstalledAndPaced) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  EXPECT_FALSE(fixture.host->timerTaskInstalled());
  fixture.host->callThisFunction();
  EXPECT_TRUE(fixture.host->timerTaskInstalled());
  EXPECT_EQ(fixture.host->timerDelay(), idleTaskDelay);
}

TEST(ShareDriver, SmallViewerRequests) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  const streamInfo* stream = fixture.host->state().commStream;
  auto settle = [&] { fixture.pumpTimes(8); };

  viewer.sendSlowOptimization(true);
  settle();
  EXPECT_EQ(stream->outstandingAllowed[displayChannel], 2);
  viewer.sendSlowOptimization(false);
  settle();
  EXPECT_EQ(stream->outstandingAllowed[displayChannel], 0);

  // A user message without its trailing flag is shown all the same.
  const uint8_t note[] = {userMessageType, 'h', 'i', 0};
  viewer.sendRaw(startChannel, note, sizeof note);
  settle();
  EXPECT_EQ(fixture.hostReports.modals, std::vector<std::string>{"hi"});

  // A request to change protection mid-session changes nothing.
  const uint8_t change[] = {changeVerificationType, 1, 1};
  const int32_t before[4] = {stream->verifyPacketsOut, stream->verifyPacketsIn, stream->useEncryptionOut,
                             stream->useEncryptionIn};
  viewer.sendRaw(startChannel, change, sizeof change);
  settle();
  EXPECT_EQ(stream->verifyPacketsOut, before[0]);
  EXPECT_EQ(stream->verifyPacketsIn, before[1]);
  EXPECT_EQ(stream->useEncryptionOut, before[2]);
  EXPECT_EQ(stream->useEncryptionIn, before[3]);
  EXPECT_TRUE(fixture.host->areWeConnected());

  // The viewer pauses the display: the host echoes it and checks its box.
  viewer.sendPause(true);
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.hostPaused(); }));
  EXPECT_TRUE(fixture.host->pauseDisplayChecked());
  viewer.sendPause(false);
  ASSERT_TRUE(fixture.pumpUntil([&] { return !viewer.hostPaused(); }));
  EXPECT_FALSE(fixture.host->pauseDisplayChecked());
}

TEST(ShareDriver, RefreshAndZoomBeforeTheShareExistsAreDropped) {
  // The requests reach the host right behind the viewer's employ message, before its ready
  // message: there is no share to refresh yet, and a new share starts at full size, so they
  // are dropped rather than kept for later.
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.connectViewer("alice", "wonderland");
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.passwordOutBoundEmployed(); }));
  ASSERT_FALSE(fixture.host->state().sentScreenDimensions);
  viewer.sendRefresh(8, 8, 40, 40);
  viewer.sendZoom(2);
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  fixture.pumpTimes(3);
  EXPECT_EQ(fixture.host->engine().sections().priorityRegion().width, 0);
  EXPECT_EQ(fixture.host->engine().scale(), 1);
  // Once the share exists the same requests take effect.
  viewer.sendRefresh(8, 8, 40, 40);
  viewer.sendZoom(2);
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->engine().sections().priorityRegion().width > 0; }));
  EXPECT_TRUE(fixture.pumpUntil([&] { return fixture.host->engine().scale() == 2; }));
}

TEST(ShareDriver, ProtectionSwitchesNeedTheirGroundwork) {
  // An activation before any features were exchanged would switch the inbound checks to
  // flags never negotiated (all off), and an employ message before a user was proven would
  // make the empty password the inbound key: a peer could then slip in frames the host's
  // wishes forbid. Both are ignored until their groundwork is done.
  sessionFixture fixture;
  fixture.setHostWishes({false, true, false, true});
  ASSERT_TRUE(fixture.start({{"alice", "not her password"}}));
  viewerSession& viewer = fixture.connectViewer("alice", "not her password");
  ASSERT_TRUE(fixture.pumpUntil([&] { return !viewer.received().empty(); }));
  const streamInfo* stream = fixture.host->state().commStream;
  ASSERT_NE(stream, nullptr);
  const std::string initialKey(stream->passwordR, 16);
  const uint8_t activate[] = {activateSecurityFeaturesType};
  const uint8_t employ[] = {passWordEmployType, 1};
  viewer.sendRaw(startChannel, activate, sizeof activate);
  viewer.sendRaw(startChannel, employ, sizeof employ);
  fixture.pumpTimes(5);
  EXPECT_EQ(stream->verifyPacketsIn, 1);
  EXPECT_EQ(stream->useEncryptionIn, 1);
  EXPECT_FALSE(fixture.host->state().passwordInBoundEmployed);
  EXPECT_EQ(std::string(stream->passwordR, 16), initialKey);
}

TEST(ShareDriver, TimerTaskStreamsTheScreenBetweenTicks) {
  sessionFixture fixture(200, 180, 4);
  fixture.display.fillRect(0, 0, 200, 180, 0x336699);
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  EXPECT_EQ(fixture.host->timerDelay(), viewingTaskDelay);
  const int32_t before = viewer.tilesReceived();
  ASSERT_LT(before, 4);
  // Frozen: the task does nothing at all.
  fixture.host->flags().freezeForMaintain = 1;
  for (int i = 0; i < 50; ++i) fixture.host->taskFunction(), viewer.poll();
  EXPECT_EQ(viewer.tilesReceived(), before);
  fixture.host->flags().freezeForMaintain = 0;
  // Only the task runs: it reads the acknowledgements and sends the rest of the picture.
  for (int i = 0; i < 400 && viewer.tilesReceived() < 4; ++i) fixture.host->taskFunction(), viewer.poll();
  EXPECT_EQ(viewer.tilesReceived(), 4);
  EXPECT_EQ(fixture.host->flags().insideInterrupt, 0);
}

// A ready message starts the share, and its first tile leaves, in the pass of whichever driver
// reads it: the tick's own maintenance or the timer task between ticks.
TEST(ShareDriver, WhicheverDriverReadsReadySendsTheFirstTileAtOnce) {
  for (const bool byTask : {false, true}) {
    SCOPED_TRACE(byTask ? "timer task" : "driver tick");
    sessionFixture fixture(200, 180, 4);
    fixture.display.fillRect(0, 0, 200, 180, 0x336699);
    ASSERT_TRUE(fixture.start());
    viewerSession& viewer = fixture.readyViewer();  // ready is on its way
    ASSERT_EQ(viewer.phase(), viewerPhase::ready);
    ASSERT_FALSE(fixture.host->state().viewingReady);
    EXPECT_EQ(fixture.host->timerDelay(), viewingTaskDelay);  // since the viewer connected
    if (byTask) fixture.host->taskFunction();
    else fixture.host->callThisFunction();
    EXPECT_TRUE(fixture.host->state().viewingReady);
    viewer.poll();
    EXPECT_EQ(viewer.tilesReceived(), 1);  // the allowance of one, used at once
  }
}

}  // namespace
}  // namespace pendrel::testing
