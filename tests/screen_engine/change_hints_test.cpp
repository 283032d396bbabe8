// The engine following the display's change hints: it reads only the sections the hints touched
// (on a session's first pass all of them), compares them in full, and goes back to the sampled
// reads when the hints fail. The memory display copies only what is asked for, so a read the engine
// leaves out shows as a stale picture, and its counters show every read it makes.
#include <gtest/gtest.h>

#include "tests/screen_engine/engine_fixture.h"

namespace pendrel::enginetest {
namespace {

constexpr int passCalls = senderRestCalls + 1;

uint32_t reads(const engineSession& session) {
  return session.screen.refreshCount() + session.screen.areaRefreshCount();
}

// Whether the viewer shows what the display shows now.
bool showsDisplay(engineSession& session) { return session.view == session.expected(); }

std::vector<std::vector<uint8_t>> displayMessages(const engineSession& session) {
  std::vector<std::vector<uint8_t>> tiles;
  for (const auto& message : session.pair.peerRecorder.messages)
    if (message.channel == screenDisplayChannel) tiles.push_back(message.data);
  return tiles;
}

struct depthCase {
  uint32_t displayBytes;
  int32_t depth;
  uint32_t changeColor;
};

TEST(ChangeHints, ReportedChangesReachTheViewerAndAStillScreenIsNeverRead) {
  const depthCase cases[] = {{4, 8, 0xFF0000}, {4, 16, 0x00FF00}, {4, 24, 0x0000FF}, {2, 16, 0x7C00}, {1, 8, 7}};
  for (const depthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.displayBytes << " bytes per pixel, depth " << c.depth);
    engineSession session(400, 300, c.displayBytes);
    drawPattern(session.screen, 400, 300, c.displayBytes);
    session.useHints();
    ASSERT_TRUE(session.start({0, 0, c.depth, false}));
    ASSERT_TRUE(session.engine.followsChangeHints());
    session.settle();
    EXPECT_EQ(session.tilesReceived, 6u);
    // The first picture: the first section by itself, then both bands whole; nothing since.
    EXPECT_EQ(session.screen.refreshCount(), 2u);
    EXPECT_EQ(session.screen.areaRefreshCount(), 1u);
    for (int call = 0; call < 20 * passCalls; ++call) session.tick();
    EXPECT_EQ(reads(session), 3u) << "a still screen is read";
    EXPECT_EQ(session.tilesReceived, 6u);
    EXPECT_TRUE(showsDisplay(session));

    // A change inside one section: its area alone is read, its section alone is sent.
    session.draw(200, 180, 20, 20, c.changeColor);
    const uint32_t wholeReads = session.screen.refreshCount();
    for (int call = 0; call < passCalls; ++call) session.tick();
    EXPECT_EQ(session.tilesReceived, 7u);
    EXPECT_EQ(session.screen.areaRefreshCount(), 2u);
    EXPECT_EQ(session.screen.refreshCount(), wholeReads);
    EXPECT_TRUE(showsDisplay(session));
    EXPECT_EQ(session.badTiles, 0u);
  }
}

TEST(ChangeHints, ASectionNoReportTouchedIsNotLookedAt) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  session.useHints();
  ASSERT_TRUE(session.start());
  session.settle();
  const uint32_t tiles = session.tilesReceived;
  // Drawn without a report: the engine trusts the hints and neither reads nor sends it.
  session.screen.fillRect(20, 20, 40, 40, 0x00FFFFFF);
  for (int call = 0; call < 20 * passCalls; ++call) session.tick();
  EXPECT_EQ(session.tilesReceived, tiles);
  EXPECT_EQ(reads(session), 3u);  // the first picture's
  // A report of one corner touches the section: the section is read and compared whole, so
  // all of the drawing goes with its tile.
  session.hints.report({20, 20, 1, 1});
  session.settle();
  EXPECT_EQ(session.tilesReceived, tiles + 1);
  EXPECT_EQ(session.screen.areaRefreshCount(), 2u);
  EXPECT_TRUE(showsDisplay(session));
}

TEST(ChangeHints, AChangeTheSamplesMissUntilLaterPassesIsSentOnTheNextOne) {
  engineSession session(200, 180, 4);
  drawPattern(session.screen, 200, 180, 4);
  session.useHints();
  ASSERT_TRUE(session.start({0, 0, 8, false}));
  session.settle();
  const uint32_t tiles = session.tilesReceived;
  // The bottom row of a 164-row section: no sampled row reaches it.
  session.draw(100, 163, 1, 1, 0x00FFFFFF);
  for (int call = 0; call < passCalls; ++call) session.tick();
  EXPECT_EQ(session.tilesReceived, tiles + 1);
  EXPECT_TRUE(showsDisplay(session));
}

TEST(ChangeHints, TilesAreThoseOfTheSampledScan) {
  auto run = [](bool withHints) {
    auto session = std::make_unique<engineSession>(1024, 768, 4);
    drawPattern(session->screen, 1024, 768, 4);
    if (withHints) session->useHints();
    EXPECT_TRUE(session->start({0, 0, 16, false}, 3));
    session->settle();
    const uint32_t colors[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    for (uint32_t step = 0; step < 4; ++step) {
      session->draw(100 + step * 150, 80 + step * 120, 200, 60, colors[step]);  // across sections
      session->draw(900, 700, 40, 40, colors[3 - step]);
      session->settle();
      EXPECT_TRUE(showsDisplay(*session)) << "step " << step;
    }
    return displayMessages(*session);
  };
  const auto sampled = run(false);
  const auto hinted = run(true);
  EXPECT_GT(sampled.size(), 35u);
  EXPECT_TRUE(sampled == hinted) << sampled.size() << " tiles against " << hinted.size();
}

TEST(ChangeHints, LostHintsBringBackTheSampledReads) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  session.useHints();
  ASSERT_TRUE(session.start());
  session.settle();
  const uint32_t tiles = session.tilesReceived;
  session.hints.loseHints();
  session.screen.fillRect(30, 30, 40, 40, 0x00FFFFFF);  // drawn while the hints are gone
  const uint32_t before = session.screen.refreshCount();
  for (int call = 0; call < 3 * passCalls; ++call) session.tick();
  EXPECT_FALSE(session.engine.followsChangeHints());
  EXPECT_GE(session.screen.refreshCount(), before + 3) << "the sampled rows are read at every pass";
  EXPECT_EQ(session.tilesReceived, tiles + 1);
  EXPECT_TRUE(showsDisplay(session));

  // The next session follows the hints again.
  session.engine.releaseShare();
  EXPECT_FALSE(session.hints.watching());
  ASSERT_TRUE(session.engine.viewerReady({}));
  EXPECT_TRUE(session.engine.followsChangeHints());
  EXPECT_EQ(session.hints.starts(), 2u);
}

// The hints start watching while the viewer's ready message is on its way; the session takes
// that watch over, and its first picture is the display as it is then, changes made before
// the ready message included.
TEST(ChangeHints, HintsStartedAheadOfTheShareAreTakenOver) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  session.useHints();
  ASSERT_TRUE(session.engine.fetchScreenDirectInfo());
  session.engine.watchHintsAhead();
  EXPECT_EQ(reads(session), 0u) << "nothing is read before the share";
  EXPECT_TRUE(session.hints.watching());
  session.draw(200, 180, 20, 20, 0x00FF0000);  // between the start and the ready message
  ASSERT_TRUE(session.start({0, 0, 16, false}));
  EXPECT_TRUE(session.engine.followsChangeHints());
  EXPECT_EQ(session.hints.starts(), 1u) << "the watch started ahead goes on";
  session.settle();
  EXPECT_EQ(session.tilesReceived, 6u);
  EXPECT_TRUE(showsDisplay(session));
}

// A watch started ahead whose hints are lost, or across a change of the display's settings:
// the first picture is still the display.
TEST(ChangeHints, AWatchStartedAheadThatFailsStillGivesTheDisplay) {
  for (const bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "hints lost" : "display settings changed");
    engineSession session(400, 300, 4);
    drawPattern(session.screen, 400, 300, 4);
    session.useHints();
    ASSERT_TRUE(session.engine.fetchScreenDirectInfo());
    session.engine.watchHintsAhead();
    if (lost) session.hints.loseHints();
    else session.screen.changeSettings(360, 280, 4);
    session.screen.fillRect(30, 30, 40, 40, 0x00FFFFFF);  // drawn without a report
    ASSERT_TRUE(session.start({0, 0, 16, false}));
    session.settle();
    EXPECT_EQ(session.badTiles, 0u);
    EXPECT_TRUE(showsDisplay(session));
  }
  // The share's end stops a watch that no share took over.
  engineSession session(400, 300, 4);
  session.useHints();
  ASSERT_TRUE(session.engine.fetchScreenDirectInfo());
  session.engine.watchHintsAhead();
  ASSERT_TRUE(session.hints.watching());
  session.engine.releaseShare();
  EXPECT_FALSE(session.hints.watching());
}

TEST(ChangeHints, ADisplayWithoutHintsIsReadAtEveryPass) {
  engineSession session(400, 300, 4);
  session.hints = memoryDisplayChangeHints(false);
  session.useHints();
  ASSERT_TRUE(session.start());
  EXPECT_FALSE(session.engine.followsChangeHints());
  for (int call = 1; call <= 4 * passCalls; ++call) session.tick();
  EXPECT_EQ(session.screen.refreshCount(), 8u);  // the sampled rows of both bands, every pass
}

TEST(ChangeHints, ChangesOfRenderingOrDepthResendTheWholePicture) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  session.useHints();
  ASSERT_TRUE(session.start({0, 0, 16, false}));
  session.settle();
  ASSERT_EQ(session.tilesReceived, 6u);
  session.engine.resolutionRequest(8, 0);  // a new depth: the copies are cleared
  session.deliver();
  session.settle();
  EXPECT_EQ(session.tilesReceived, 12u);
  // Cleared copies match the display nowhere: the second picture is read as the first was.
  EXPECT_EQ(reads(session), 6u);
  EXPECT_TRUE(showsDisplay(session));
  session.engine.resolutionRequest(6, 0);  // the same depth, fewer colours: nothing cleared
  session.settle();
  EXPECT_EQ(session.tilesReceived, 18u);
}

TEST(ChangeHints, PriorityRegionSectionsFollowTheHintsToo) {
  engineSession session(1024, 768, 4);
  drawPattern(session.screen, 1024, 768, 4);
  session.useHints();
  ASSERT_TRUE(session.start());
  session.settle();
  const uint32_t tiles = session.tilesReceived;
  // A region whose sections do not line up with the normal ones, nor end on a cell edge.
  session.engine.setPriorityRegion(102, 50, 401, 203);
  session.draw(300, 200, 60, 51, 0x00FF00FF);
  session.settle();
  EXPECT_GT(session.tilesReceived, tiles);
  EXPECT_TRUE(showsDisplay(session));
  const uint32_t after = session.tilesReceived;
  for (int call = 0; call < 20 * passCalls; ++call) session.tick();
  EXPECT_EQ(session.tilesReceived, after);
}

}  // namespace
}  // namespace pendrel::enginetest
