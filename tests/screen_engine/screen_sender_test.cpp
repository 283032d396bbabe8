#include <gtest/gtest.h>

#include "screen/resolution_request.h"
#include "tests/screen_engine/engine_fixture.h"

namespace pendrel::enginetest {
namespace {

TEST(ScreenSender, QuietScreenIsScannedOnTheFirstCallThenEverySixthAndSendsNothing) {
  engineSession session(1024, 768, 4);
  ASSERT_TRUE(session.start());
  for (int call = 1; call <= 60; ++call) {
    session.tick();
    // The sampled rows are read once per band of a scanning call (five rows of sections, five
    // bands), never per section: calls 1, 7, 13, ...
    ASSERT_EQ(session.screen.refreshCount(), 5 * static_cast<uint32_t>((call + 5) / 6)) << "call " << call;
  }
  EXPECT_EQ(session.engine.tilesSent(), 0u);
  EXPECT_EQ(session.tilesReceived, 0u);
  EXPECT_EQ(session.pair.hostStream->outstanding[screenDisplayChannel], 0);
}

TEST(ScreenSender, OneChangedSectionIsReadAloneAndMoreBringWholeBands) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.tick();  // the first pass: every section differs from the black copy
  EXPECT_EQ(session.tilesReceived, 6u);
  // The first band's sampled rows, then, from its second changed section on, that band and
  // the second one whole.
  EXPECT_EQ(session.screen.refreshCount(), 3u);
  EXPECT_EQ(session.screen.areaRefreshCount(), 1u);  // the first changed section, by itself
  for (int call = 0; call < 5; ++call) session.tick();  // the rest after a pass
  session.screen.fillRect(200, 200, 20, 20, 0x00FF8040);
  session.tick();
  EXPECT_EQ(session.tilesReceived, 7u);
  EXPECT_EQ(session.screen.refreshCount(), 5u);  // the rows of both bands only
  EXPECT_EQ(session.screen.areaRefreshCount(), 2u);
  EXPECT_TRUE(session.view == session.expected());
}

struct depthCase {
  uint32_t displayBytes;
  int32_t depth;
};

TEST(ScreenSender, FirstPictureThenEachChangeOnceAtEveryDepth) {
  const depthCase cases[] = {{4, 8}, {4, 16}, {4, 24}, {2, 8}, {2, 16}, {1, 8}};
  for (const depthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.displayBytes << " bytes per pixel, depth " << c.depth);
    engineSession session(400, 300, c.displayBytes);
    drawPattern(session.screen, 400, 300, c.displayBytes);
    ASSERT_TRUE(session.start({0, 0, c.depth, false}));
    ASSERT_EQ(session.engine.sendingDepth(), c.depth);

    session.settle();
    EXPECT_EQ(session.badTiles, 0u);
    EXPECT_EQ(session.tilesReceived, 6u);  // 3 x 2 sections, each sent whole once
    EXPECT_TRUE(session.view == session.expected());

    // A small change inside one section: that section alone goes out, once.
    uint32_t color = c.displayBytes == 1 ? 7 : c.displayBytes == 2 ? 0x7C00 : 0xFF0000;
    session.screen.fillRect(200, 180, 20, 20, color);
    session.settle();
    EXPECT_EQ(session.tilesReceived, 7u);
    EXPECT_TRUE(session.view == session.expected());
    EXPECT_EQ(session.badTiles, 0u);
  }
}

// The engine reads from the display only the rows it samples and the sections it sends; the
// memory display copies exactly what is asked for, so a read left out shows as a stale tile.
TEST(ScreenSender, AChangeInAnyRowIsFoundAndSentWhole) {
  const uint32_t width = 96, height = 330;  // ends in a two-row strip at both section heights
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small sections" : "default sections");
    const uint32_t sectionHeight = small ? smallSectionHeight : defaultSectionSize;
    engineSession session(width, height, 4);
    drawPattern(session.screen, width, height, 4);
    ASSERT_TRUE(session.start({0, 0, 24, small}));
    session.settle();
    for (uint32_t y = 0; y < height; ++y) {
      SCOPED_TRACE(y);
      // A second row of the same section, sampled at another phase: it must come along with
      // the first one found.
      const uint32_t other = (y + 1) % sectionHeight != 0 && y + 1 < height ? y + 1 : y - 1;
      session.screen.fillRect(0, y, width, 1, 0x00800000 + y);
      session.screen.setPixel(y % width, other, 0x00008000 + y);
      const uint32_t before = session.tilesReceived;
      for (int tick = 0; tick < 8 * (senderRestCalls + 1) && session.tilesReceived == before; ++tick) session.tick();
      ASSERT_EQ(session.tilesReceived, before + 1);
      session.screen.refresh();  // what the display really shows
      ASSERT_TRUE(session.view == session.expected());
    }
    EXPECT_EQ(session.badTiles, 0u);
  }
}

TEST(ScreenSender, ChangeStraddlingSectionsSendsEachTouchedSection) {
  engineSession session(1024, 768, 4);
  drawPattern(session.screen, 1024, 768, 4);
  ASSERT_TRUE(session.start());
  session.settle();
  ASSERT_EQ(session.tilesReceived, 35u);
  session.screen.fillRect(150, 150, 30, 30, 0x00FFFFFF);  // the corner of four sections
  session.settle();
  EXPECT_EQ(session.tilesReceived, 39u);
  EXPECT_TRUE(session.view == session.expected());
}

TEST(ScreenSender, AllowanceLimitsTilesInFlight) {
  for (int32_t allowance : {1, 2, 3}) {
    SCOPED_TRACE(allowance);
    engineSession session(1024, 768, 4);
    drawPattern(session.screen, 1024, 768, 4);
    ASSERT_TRUE(session.start({}, allowance));
    session.autoAck = false;
    for (int i = 0; i < 30; ++i) session.tick();
    EXPECT_EQ(session.tilesReceived, static_cast<uint32_t>(allowance));
    EXPECT_EQ(session.pair.hostStream->outstanding[screenDisplayChannel], allowance);
    // Each acknowledgement lets exactly one more tile go, on the very next call.
    for (int round = 1; round <= 4; ++round) {
      session.ackOne();
      session.deliver();
      session.tick();
      EXPECT_EQ(session.tilesReceived, static_cast<uint32_t>(allowance + round));
      session.tick();
      EXPECT_EQ(session.tilesReceived, static_cast<uint32_t>(allowance + round));
    }
  }
}

TEST(ScreenSender, PausedDisplaySendsNeitherPointerNorTiles) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.engine.setSendPointer(1);
  session.engine.setPause(1);
  for (int i = 0; i < 60; ++i) session.tick();
  EXPECT_EQ(session.tilesReceived, 0u);
  EXPECT_TRUE(session.pointerReports.empty());
  EXPECT_EQ(session.screen.refreshCount(), 0u);
  session.engine.setPause(0);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 6u);
  EXPECT_EQ(session.pointerReports.size(), 1u);
}

TEST(ScreenSender, ScreenSyncWaitsForTheViewerAfterAPassThatSent) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.engine.setScreenSync(1);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 6u);
  EXPECT_EQ(session.countOfType(screenRefreshEndType), 1);
  EXPECT_TRUE(session.engine.waitingForViewer());

  // While waiting nothing goes out, changed or not.
  session.screen.fillRect(10, 10, 30, 30, 0x00FFFFFF);
  for (int i = 0; i < 60; ++i) session.tick();
  EXPECT_EQ(session.tilesReceived, 6u);
  EXPECT_EQ(session.countOfType(screenRefreshEndType), 1);

  session.engine.screenUpdateFinished();
  session.settle();
  EXPECT_EQ(session.tilesReceived, 7u);
  EXPECT_EQ(session.countOfType(screenRefreshEndType), 2);
  // A pass that sent nothing sends no end-of-pass message.
  session.engine.screenUpdateFinished();
  for (int i = 0; i < 60; ++i) session.tick();
  EXPECT_EQ(session.countOfType(screenRefreshEndType), 2);
  EXPECT_TRUE(session.view == session.expected());
}

TEST(ScreenSender, HandheldViewerNeverWaitsNorGetsTheEndOfPass) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.engine.setMachineType(machinePalm);
  session.engine.setScreenSync(1);
  session.settle();
  session.screen.fillRect(10, 10, 30, 30, 0x00FFFFFF);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 7u);
  EXPECT_EQ(session.countOfType(screenRefreshEndType), 0);
  EXPECT_FALSE(session.engine.waitingForViewer());
}

TEST(ScreenSender, DisplayChangeDuringASessionEndsIt) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.settle();
  session.screen.changeSettings(320, 200, 4);
  EXPECT_TRUE(session.engine.pollDisplayChange());
  EXPECT_EQ(session.pair.host.monitorChanged, 1);
  session.screen.fillRect(0, 0, 320, 200, 0x0000FF00);
  for (int i = 0; i < 60; ++i) session.tick();
  EXPECT_EQ(session.countOfType(monitorSettingChangedType), 1);
  EXPECT_EQ(session.pair.hostStream->remoteDisconnected, 1);
  EXPECT_EQ(session.pair.host.monitorChanged, 0);
  EXPECT_EQ(session.tilesReceived, 6u);
}

// Other parts of the program describe the display too; under a running session that replaces
// the block the engine reads, which must then end the session rather than be read.
TEST(ScreenSender, DisplayDescribedAgainUnderASessionEndsItWithoutReadingTheOldBlock) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.settle();
  session.screen.changeSettings(640, 480, 4);
  ASSERT_TRUE(session.screen.describe());
  drawPattern(session.screen, 640, 480, 4, 99);
  for (int i = 0; i < 60; ++i) session.tick();
  EXPECT_EQ(session.countOfType(monitorSettingChangedType), 1);
  EXPECT_EQ(session.pair.hostStream->remoteDisconnected, 1);
  EXPECT_EQ(session.tilesReceived, 6u);
}

TEST(ScreenSender, DisplayChangeWithoutViewerLeavesTheNextSessionAlone) {
  engineSession session(400, 300, 4);
  session.screen.changeSettings(640, 480, 4);
  EXPECT_TRUE(session.engine.pollDisplayChange());  // no stream attached yet
  EXPECT_EQ(session.pair.host.monitorChanged, 0);
  session.screen.changeSettings(400, 300, 4);       // pending when the session starts
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  EXPECT_FALSE(session.engine.pollDisplayChange());
  session.settle();
  EXPECT_EQ(session.countOfType(monitorSettingChangedType), 0);
  EXPECT_TRUE(session.view == session.expected());

  // A change between two sessions, first polled once the next viewer's stream is attached.
  session.engine.releaseShare();
  session.screen.changeSettings(400, 300, 4);
  session.engine.attachStream(&session.pair.host, session.pair.hostStream, &session.flags);
  EXPECT_FALSE(session.engine.pollDisplayChange());
  EXPECT_EQ(session.pair.host.monitorChanged, 0);
}

// The engine sees the display one band of rows at a time. Whatever the size, the picture is
// the display, and a quiet display costs one read of the sampled rows per band and pass (and,
// for a width that is no multiple of 4, of the left edge the samples past the right edge reach):
// a band read short would show in the picture, one read wrong in the extra reads of sections
// it makes look changed.
TEST(ScreenSender, EveryDisplaySizeIsSeenBandByBand) {
  struct sizeCase {
    uint32_t width, height, bands;
    bool leftEdge;
  };
  for (const sizeCase c : {sizeCase{400, 150, 1, false}, sizeCase{1366, 500, 4, true}, sizeCase{1000, 700, 5, false}}) {
    for (int32_t depth : {8, 16, 24}) {
      SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", depth " << depth);
      engineSession session(c.width, c.height, 4);
      drawPattern(session.screen, c.width, c.height, 4);
      ASSERT_TRUE(session.start({0, 0, depth, false}));
      session.settle();
      ASSERT_TRUE(session.view == session.expected());
      const uint32_t rows = session.screen.refreshCount(), areas = session.screen.areaRefreshCount();
      for (int call = 0; call < 16 * (senderRestCalls + 1); ++call) session.tick();
      EXPECT_EQ(session.screen.refreshCount() - rows, 16 * c.bands);
      EXPECT_EQ(session.screen.areaRefreshCount() - areas, c.leftEdge ? 16 * c.bands : 0u);
      session.screen.fillRect(c.width - 3, c.height - 170, 3, 170, 0x00FF0000);  // across two bands
      session.settle();
      EXPECT_TRUE(session.view == session.expected());
    }
  }
}

// After a settings change the next session describes the display afresh: the band is sized to
// the new width and height, and the picture is the new display.
TEST(ScreenSender, ANewDisplaySizeIsReadWholeByTheNextSession) {
  engineSession session(400, 150, 4);
  drawPattern(session.screen, 400, 150, 4);
  ASSERT_TRUE(session.start());
  session.settle();
  ASSERT_TRUE(session.view == session.expected());
  session.engine.releaseShare();
  session.screen.changeSettings(1366, 500, 4);
  drawPattern(session.screen, 1366, 500, 4, 7);
  session.engine.attachStream(&session.pair.host, session.pair.hostStream, &session.flags);
  ASSERT_TRUE(session.engine.viewerReady({0, 0, 16, false}));
  session.resizePicture();
  session.settle();
  EXPECT_EQ(session.display.layout().width, 1366u);
  EXPECT_EQ(session.display.layout().height, 500u);
  EXPECT_TRUE(session.view == session.expected());
  EXPECT_EQ(session.badTiles, 0u);
}

TEST(ScreenSender, ViewerLimitsNarrowTheShare) {
  engineSession session(1024, 768, 4);
  drawPattern(session.screen, 1024, 768, 4);
  ASSERT_TRUE(session.start({500, 0, 0, true}));
  EXPECT_EQ(session.engine.shareWidthNow(), 500);
  EXPECT_EQ(session.engine.shareHeightNow(), 768);
  EXPECT_EQ(session.engine.sectionHeight(), 41);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 4u * 19u);  // 164, 164, 164, 8 columns by 19 rows of 41 or less
  EXPECT_TRUE(session.view == session.expected());
}

TEST(ScreenSender, QuietNarrowedShareSendsNothingAtAnyDepth) {
  // 401 columns of a wider display: the last section is 73 wide, so its samples run up to three
  // pixels past the share into display pixels the copy never holds.
  for (int32_t depth : {8, 16, 24}) {
    SCOPED_TRACE(depth);
    engineSession session(1024, 768, 4);
    drawPattern(session.screen, 1024, 768, 4);
    ASSERT_TRUE(session.start({401, 0, depth, false}));
    for (int call = 0; call < 2 * (senderRestCalls + 1); ++call) session.tick();
    ASSERT_EQ(session.tilesReceived, 15u);  // 3 x 5 sections
    ASSERT_TRUE(session.view == session.expected());
    for (int call = 0; call < 17 * (senderRestCalls + 1); ++call) session.tick();
    EXPECT_EQ(session.tilesReceived, 15u);
  }
}

TEST(ScreenSender, ResolutionChangeRestartsThePictureAtTheNewDepth) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.settle();
  ASSERT_EQ(session.tilesReceived, 6u);
  session.engine.resolutionRequest(16, 0);
  session.deliver();
  EXPECT_EQ(session.resetsReceived, 1u);
  EXPECT_EQ(session.engine.sendingDepth(), 16);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 12u);
  EXPECT_TRUE(session.view == session.expected());
}

TEST(ScreenSender, ResolutionTheDisplayCannotGiveIsRefusedWithText) {
  engineSession session(400, 300, 1);
  drawPattern(session.screen, 400, 300, 1);
  ASSERT_TRUE(session.start({0, 0, 24, false}));
  EXPECT_EQ(session.engine.sendingDepth(), 8);  // the ready message cannot ask past the display
  session.engine.resolutionRequest(16, 0);
  session.deliver();
  EXPECT_EQ(session.engine.sendingDepth(), 8);
  ASSERT_EQ(session.userMessages.size(), 1u);
  EXPECT_EQ(session.userMessages[0], eightBitDisplayText);
  EXPECT_EQ(session.resetsReceived, 0u);
}

TEST(ScreenSender, HalfScaleSendsHalvedTilesOfTheWholeScreen) {
  engineSession session(1024, 768, 4);
  // Two flat colours meeting on a section edge: halving keeps them exact.
  session.screen.fillRect(0, 0, 328, 768, 0x00204080);
  session.screen.fillRect(328, 0, 696, 768, 0x00F0E0D0);
  ASSERT_TRUE(session.start({0, 0, 16, false}));
  session.engine.zoomRequest(2);
  session.deliver();
  EXPECT_EQ(session.resetsReceived, 1u);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 35u);
  for (int32_t scale : session.tileScales) EXPECT_EQ(scale, 2);
  const uint16_t left = ((0x20 & 0xF8) << 8) | ((0x40 & 0xFC) << 3) | (0x80 >> 3);
  const uint16_t right = ((0xF0 & 0xF8) << 8) | ((0xE0 & 0xFC) << 3) | (0xD0 >> 3);
  const uint16_t* pixels = reinterpret_cast<const uint16_t*>(session.view.block.data());
  for (uint32_t y = 0; y < 384; ++y)
    for (uint32_t x = 0; x < 512; ++x) ASSERT_EQ(pixels[y * 512 + x], x < 164 ? left : right) << x << "," << y;
}

TEST(ScreenSender, HandheldViewerKeepsItsFullSizePictureAcrossZoomChanges) {
  for (bool scaledChange : {true, false}) {
    SCOPED_TRACE(scaledChange);
    engineSession session(1024, 768, 4);
    session.screen.fillRect(0, 0, 1024, 768, 0x00204080);
    ASSERT_TRUE(session.start({0, 0, 16, false}));
    session.engine.setMachineType(machinePalm);
    session.settle();
    ASSERT_EQ(session.tilesReceived, 35u);

    // The handheld viewer's zoom changes resend nothing: what it shows counts as sent.
    session.engine.zoomRequest(2);
    EXPECT_EQ(session.engine.scale(), 2);
    session.screen.fillRect(0, 0, 164, 164, 0x00F0E0D0);
    session.settle();
    EXPECT_EQ(session.tilesReceived, 36u);
    EXPECT_EQ(session.tileScales.back(), 2);
    session.engine.zoomRequest(1);
    session.deliver();
    EXPECT_EQ(session.resetsReceived, 0u);
    if (!scaledChange) session.screen.fillRect(164, 0, 164, 164, 0x00F0E0D0);
    session.settle();
    // The flat section sent at half size doubles back exactly: only a section changed since
    // then goes out again.
    EXPECT_EQ(session.tilesReceived, scaledChange ? 36u : 37u);
  }
}

TEST(ScreenSender, RelayedShareRulesScanEveryCallAndReportTheFirstFrameOnce) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  bool relayBusy = true;
  senderRules rules;
  rules.restBetweenPasses = false;
  rules.eightBitOnly = true;
  rules.screenSync = false;
  rules.firstFrameReport = true;
  rules.zoomCopyForEveryViewer = true;
  rules.relayAllows = [&relayBusy] { return !relayBusy; };
  session.engine.setSenderRules(rules);
  ASSERT_TRUE(session.start());
  session.engine.setScreenSync(1);  // the viewer's support changes nothing here

  // The relay's own flow control holds every tile; each call still tries at once.
  for (int i = 0; i < 5; ++i) session.tick();
  EXPECT_EQ(session.tilesReceived, 0u);
  relayBusy = false;
  session.tick();
  // The first call that could send read the sampled rows of the first band, then, finding
  // changes, both bands whole.
  EXPECT_EQ(session.screen.refreshCount(), 3u);
  EXPECT_EQ(session.tilesReceived, 6u);
  session.tick();
  EXPECT_EQ(session.screen.refreshCount(), 5u);  // no rest between passes: the rows again
  session.settle();
  EXPECT_EQ(session.countOfType(firstFrameFinishedType), 1);
  EXPECT_EQ(session.countOfType(screenRefreshEndType), 0);
  EXPECT_FALSE(session.engine.waitingForViewer());
  const screenInfo& copy = session.engine.copyOfDepth(8);
  const screenInfo& zoom = session.engine.zoomCopyOfDepth(8);
  EXPECT_EQ(std::memcmp(copy.base, zoom.base, size_t{copy.rowBytes} * copy.height), 0);

  session.screen.fillRect(10, 10, 30, 30, 0x00FFFFFF);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 7u);
  EXPECT_EQ(session.countOfType(firstFrameFinishedType), 1);

  // Only depth 8 is served.
  session.engine.resolutionRequest(16, 0);
  session.deliver();
  session.settle();
  EXPECT_EQ(session.tilesReceived, 7u);
}

TEST(ScreenSender, DirectViewerKeepsNoZoomCopy) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.settle();
  const screenInfo& zoom = session.engine.zoomCopyOfDepth(8);
  std::vector<uint8_t> black(size_t{zoom.rowBytes} * zoom.height, 0);
  EXPECT_EQ(std::memcmp(zoom.base, black.data(), black.size()), 0);
}

TEST(ScreenSender, ReleaseEndsTheEngineAndANewSessionStartsAfresh) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start({0, 0, 24, true}));
  session.engine.setSendPointer(1);
  session.engine.setCompressionLevel(2);
  session.settle();
  uint32_t received = session.tilesReceived;
  session.engine.releaseShare();
  EXPECT_FALSE(session.engine.shareExists());
  EXPECT_EQ(session.engine.sendingDepth(), 8);
  EXPECT_EQ(session.engine.sectionHeight(), 164);
  for (int i = 0; i < 30; ++i) session.tick();
  EXPECT_EQ(session.tilesReceived, received);

  session.engine.attachStream(&session.pair.host, session.pair.hostStream, &session.flags);
  ASSERT_TRUE(session.engine.viewerReady({}));
  session.resizePicture();
  session.settle();
  EXPECT_EQ(session.tilesReceived, received + 6);  // every copy starts black again
  EXPECT_TRUE(session.view == session.expected());
}

// The copy of the depth in use is kept from one session to the next: the next viewer starts
// black, so the kept copy must read as black too, or the sections it still held would never be
// sent.
TEST(ScreenSender, TheNextSessionAtTheSameDepthIsSentWholeAgain) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start({0, 0, 16, false}));
  session.settle();
  const uint32_t firstPicture = session.tilesReceived;
  ASSERT_EQ(firstPicture, 6u);
  session.engine.releaseShare();

  session.engine.attachStream(&session.pair.host, session.pair.hostStream, &session.flags);
  ASSERT_TRUE(session.engine.viewerReady({0, 0, 16, false}));
  session.resizePicture();
  session.settle();
  EXPECT_EQ(session.tilesReceived, 2 * firstPicture);
  EXPECT_TRUE(session.view == session.expected());
}

TEST(ChangeDetection, SamplesFindChangedSectionsAndThinStripsAreComparedWhole) {
  // 168 rows: a row of 164-row sections and a strip of 4-row sections, which have no samples.
  engineSession session(400, 168, 4);
  drawPattern(session.screen, 400, 168, 4);
  ASSERT_TRUE(session.start());
  session.screen.refresh();
  EXPECT_EQ(session.engine.countChangedSections(8), 6);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 6u);
  EXPECT_TRUE(session.view == session.expected());
  EXPECT_EQ(session.engine.countChangedSections(8), 0);

  // A change inside the strip is seen on the very next pass.
  session.screen.fillRect(170, 165, 10, 2, 0x00FFFFFF);
  session.screen.refresh();
  EXPECT_EQ(session.engine.countChangedSections(8), 1);
  session.settle();
  EXPECT_EQ(session.tilesReceived, 7u);
  EXPECT_TRUE(session.view == session.expected());
}

struct bottomRowCase {
  uint32_t width, height;
  bool smallSections;
  uint32_t x, y;  // the one pixel that changes
};

TEST(ChangeDetection, ChangeInTheBottomRowsOfASectionReachesTheViewerWithinSixteenPasses) {
  const bottomRowCase cases[] = {
      {200, 180, false, 3, 177},    // rows 164..179: a 16-row section, its bottom rows
      {200, 180, false, 100, 163},  // the bottom row of a 164-row section
      {200, 82, true, 50, 40},      // the bottom row of a 41-row section
      {200, 82, true, 199, 81},     // the last pixel of the share
  };
  for (const bottomRowCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " pixel " << c.x << "," << c.y);
    engineSession session(c.width, c.height, 4);
    drawPattern(session.screen, c.width, c.height, 4);
    ASSERT_TRUE(session.start({0, 0, 8, c.smallSections}));
    session.settle();
    const uint32_t before = session.tilesReceived;
    ASSERT_TRUE(session.view == session.expected());

    session.screen.setPixel(c.x, c.y, 0x00FFFFFF);
    // Sixteen complete passes, each started on the sixth call after the one before.
    for (int call = 0; call < 17 * (senderRestCalls + 1); ++call) session.tick();
    EXPECT_EQ(session.tilesReceived, before + 1);
    EXPECT_TRUE(session.view == session.expected());
  }
}

TEST(PointerReport, SentOnlyWhenItMovesAndNotedAsLocalHandWithPriority) {
  for (bool priority : {false, true}) {
    SCOPED_TRACE(priority);
    engineSession session(400, 300, 4);
    ASSERT_TRUE(session.start());
    session.input.localHasMousePriority = priority;
    session.engine.setSendPointer(1);
    session.sink.movePointerLocally(100, 200);
    session.tick();
    session.tick();
    ASSERT_EQ(session.pointerReports.size(), 1u);
    EXPECT_EQ(session.pointerReports[0].x, 100);
    EXPECT_EQ(session.pointerReports[0].y, 200);
    // Tick values are 32-bit: "long ago" may wrap below zero.
    auto ticks = [](int64_t value) { return static_cast<uint32_t>(value); };
    const int64_t start = session.pair.clock.tickCount();
    EXPECT_EQ(ticks(session.input.lastMouseMoveLocalTime), ticks(start - 1800));  // injection starts unblocked

    // The viewer moves the mouse: not a local hand, and reported back where it went.
    session.input.moveMouse(300, 250, 0);
    session.pair.clock.advance(10);
    session.tick();
    ASSERT_EQ(session.pointerReports.size(), 2u);
    EXPECT_EQ(session.pointerReports[1].x, 300);
    EXPECT_EQ(ticks(session.input.lastMouseMoveLocalTime), ticks(start - 1800));

    // The local user moves it.
    session.sink.movePointerLocally(310, 250);
    session.pair.clock.advance(10);
    session.tick();
    ASSERT_EQ(session.pointerReports.size(), 3u);
    EXPECT_EQ(ticks(session.input.lastMouseMoveLocalTime), ticks(priority ? start + 20 : start - 1800));
    session.sink.clear();
    session.input.moveMouse(50, 50, 0);  // the viewer's next move is held off only with priority
    EXPECT_EQ(session.sink.events().empty(), priority);
  }
}

TEST(PointerReport, NotSentWhileTheViewerDidNotAsk) {
  engineSession session(400, 300, 4);
  ASSERT_TRUE(session.start());
  session.sink.movePointerLocally(10, 20);
  for (int i = 0; i < 10; ++i) session.tick();
  EXPECT_TRUE(session.pointerReports.empty());
  // Nobody uses the position: it is not even read.
  EXPECT_EQ(session.sink.pointerReads(), 0u);
  session.input.localHasMousePriority = true;
  session.tick();
  EXPECT_EQ(session.sink.pointerReads(), 1u);
  EXPECT_TRUE(session.pointerReports.empty());
  session.engine.setSendPointer(1);
  session.tick();
  EXPECT_EQ(session.pointerReports.size(), 1u);
}

}  // namespace
}  // namespace pendrel::enginetest
