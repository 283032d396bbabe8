/*
 * Shares a patterned in-memory screen through a host and viewers that run in one process, and
 * compares the picture a viewer holds, pixel by pixel, with one worked out directly from the
 * screen. A test draws, starts the session, then pumps host and viewer in turns until pictureCheck
 * finds the two equal or a limit is reached. Screen changes, zoom, depth changes, refreshes and a
 * new screen size are applied mid-session, so the same check also shows that the picture catches
 * up. Counters of resets, refusals and alerts show that it did so in the expected way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "screen/color_tables.h"
#include "screen/pixel_conversion.h"
#include "screen/resolution_request.h"
#include "screen/zoom.h"
#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

constexpr uint32_t screenWidth = 200;   // one full and one narrower section across
constexpr uint32_t screenHeight = 180;  // one full and one shorter section down

void drawPattern(memoryFrameBuffer& display, uint32_t seed) {
  for (uint32_t y = 0; y < screenHeight; ++y)
    for (uint32_t x = 0; x < screenWidth; ++x) {
      // The seed shifts red alone: pixel (0, 0) is 0x00285A with seed 0 and 0x4D285A with seed 77.
      // The masks let the values wrap at 256, and the different factors for x and y make shifted
      // or swapped rows show up as differences.
      const uint32_t r = (x * 5 + y * 3 + seed) & 0xFF, g = (x * 3 + y * 7 + 40) & 0xFF, b = (x + y * 13 + 90) & 0xFF;
      display.setPixel(x, y, (r << 16) | (g << 8) | b);
    }
}

// The host's screen as the viewer should hold it: converted to the sending depth, then
// halved once per zoom step.
std::vector<uint32_t> expectedPicture(memoryFrameBuffer& display, const colorTables& tables, int32_t depth,
                                      int32_t zoom, int32_t& width, int32_t& height) {
  const frameBufferLayout layout = display.displayLayout();
  const screenInfo surface{layout.base,  layout.bytesPerPixel, layout.rowBytes,
                           layout.width, layout.bandRows,      layout.bandTop};
  pixelConverter converter(tables);
  converter.setRendering(8, false);
  width = static_cast<int32_t>(screenWidth);
  height = static_cast<int32_t>(screenHeight);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> p8(count);
  std::vector<uint16_t> p16(count);
  std::vector<uint32_t> p24(count);
  if (depth == 8) getRectFromScreen32to8H(converter, surface, 0, 0, width, height, p8.data());
  if (depth == 16) getRectFromScreen32to16H(converter, surface, 0, 0, width, height, p16.data());
  if (depth == 24) getRectFromScreen32to24H(converter, surface, 0, 0, width, height, p24.data());
  // Zoom 4 takes two passes, 200 x 180 to 100 x 90 to 50 x 45, and zoom 1 takes none. Source and
  // destination are the same buffer, so width and height must be halved after each pass for the
  // next one to read the shrunken rows.
  for (int32_t scale = zoom; scale > 1; scale /= 2) {
    if (depth == 8) shrinkBitmap8to8(tables, width, height, p8.data(), p8.data());
    if (depth == 16) shrinkBitmap16to16(width, height, p16.data(), p16.data());
    if (depth == 24) shrinkBitmap24to24(width, height, p24.data(), p24.data());
    width /= 2;
    height /= 2;
  }
  // After shrinking, the buffers still have their full-size length, so the result is sized from
  // the final width and height: 2250 values at zoom 4, not 36000.
  std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (size_t i = 0; i < out.size(); ++i) out[i] = depth == 8 ? p8[i] : depth == 16 ? p16[i] : p24[i];
  return out;
}

// Holds references, so the fixture, tables and viewer must outlive it. Tests change depth and zoom
// in place after sending the matching request, and the next settle() then waits for the new form
// of the picture.
struct pictureCheck {
  sessionFixture& fixture;
  const colorTables& tables;
  viewerSession& viewer;
  int32_t depth;
  int32_t zoom;

  bool matches() {
    int32_t width = 0, height = 0;
    // Worked out again on each call from the screen as it is now, so a test may draw and call
    // settle() again without preparing anything.
    const std::vector<uint32_t> want = expectedPicture(fixture.display, tables, depth, zoom, width, height);
    const viewerPicture& picture = viewer.picture();
    // The size must be compared before the pixels, because the loops below index the viewer's
    // picture with the expected width and height.
    if (picture.depth != depth || picture.width != width || picture.height != height) return false;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (picture.pixel(x, y) != want[static_cast<size_t>(y * width + x)]) return false;
    return true;
  }
  bool settle() { return fixture.pumpUntil([&] { return matches(); }, 3000); }
};

struct pictureCase {
  int32_t depth;
  int32_t zoom;
};

TEST(SharePicture, ViewerPictureFollowsTheScreen) {
  const std::unique_ptr<colorTables> tables = colorTables::create();
  const pictureCase cases[] = {{8, 1}, {16, 1}, {24, 1}, {16, 2}, {24, 2}, {8, 4}, {16, 4}};
  for (const pictureCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.depth << " zoom " << c.zoom);
    sessionFixture fixture(screenWidth, screenHeight, 4);
    drawPattern(fixture.display, 0);
    ASSERT_TRUE(fixture.start());
    viewerWishes wishes;
    wishes.resolution = c.depth;
    wishes.maxOutstanding = 2;
    viewerSession& viewer = fixture.readyViewer(wishes);
    ASSERT_EQ(viewer.phase(), viewerPhase::ready);
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
    pictureCheck check{fixture, *tables, viewer, c.depth, 1};
    ASSERT_TRUE(check.settle()) << "first picture";

    if (c.zoom > 1) {
      // Taken before the request, so that the later comparison proves the zoom caused exactly one
      // reset, whatever came earlier.
      const int32_t resets = viewer.resetsReceived();
      viewer.sendZoom(c.zoom);
      check.zoom = c.zoom;
      ASSERT_TRUE(check.settle()) << "zoomed picture";
      EXPECT_EQ(viewer.resetsReceived(), resets + 1);
    }

    // A block covering x 150 to 179 and y 100 to 139, and a single pixel near the bottom left,
    // make two separate changes, one of them as small as a change can be.
    fixture.display.fillRect(150, 100, 30, 40, 0xFF8000);
    fixture.display.setPixel(3, 170, 0x00FF00);
    ASSERT_TRUE(check.settle()) << "after a change";

    // A changed area the viewer asks to have again comes first.
    drawPattern(fixture.display, 77);
    viewer.sendRefresh(20, 24, 60, 40);
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->engine().sections().priorityRegion().width > 0; }));
    // The same numbers are expected at zoom 1, 2 and 4, so the region is kept in unscaled screen
    // coordinates.
    EXPECT_EQ(fixture.host->engine().sections().priorityRegion(), (sectionRecord{20, 24, 60, 40}));
    ASSERT_TRUE(check.settle()) << "after a refresh";
    EXPECT_EQ(viewer.tilesRefused(), 0);
    EXPECT_TRUE(fixture.hostReports.alerts.empty());
  }
}

TEST(SharePicture, ResolutionChangeRestartsThePicture) {
  const std::unique_ptr<colorTables> tables = colorTables::create();
  sessionFixture fixture(screenWidth, screenHeight, 4);
  drawPattern(fixture.display, 5);
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  pictureCheck check{fixture, *tables, viewer, 8, 1};
  ASSERT_TRUE(check.settle());
  viewer.sendResolution(24, false);
  check.depth = 24;
  ASSERT_TRUE(check.settle());
  // Counts from the start of the session: the first 8-bit picture came without a reset, and the
  // change to 24 bits caused the only one.
  EXPECT_EQ(viewer.resetsReceived(), 1);
}

TEST(SharePicture, ImpossibleResolutionIsRefusedWithItsText) {
  sessionFixture fixture(screenWidth, screenHeight, 2);
  ASSERT_TRUE(fixture.start());
  std::vector<std::string> texts;
  viewerWishes wishes;
  wishes.resolution = 16;
  viewerSession& viewer = fixture.addViewer();
  // The handler is set before connecting so that no text can arrive ahead of it.
  viewer.setEvents({[&](const char* text, int32_t) { texts.push_back(text); }, nullptr, nullptr, nullptr});
  viewer.connect("127.0.0.1", fixture.host->listeningPort(), "alice", "wonderland", wishes);
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  viewer.sendResolution(24, false);
  ASSERT_TRUE(fixture.pumpUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts, std::vector<std::string>{sixteenBitDisplayText});
  // The refusal leaves the depth at the 16 bits the viewer first asked for. The test above, whose
  // fixture is built with 4 instead of 2, gets its 24 bits.
  EXPECT_EQ(fixture.host->engine().sendingDepth(), 16);
}

TEST(SharePicture, DisplaySettingsChangeEndsTheSession) {
  sessionFixture fixture(screenWidth, screenHeight, 4);
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  fixture.pumpTimes(20);
  fixture.display.changeSettings(320, 200, 4);
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.host->areWeConnected(); }));
  // The wait above ends as soon as the host has let go, so the viewer gets a few more rounds to
  // read what was sent before that.
  fixture.pumpTimes(5);
  EXPECT_TRUE(viewer.monitorChanged());
  ASSERT_EQ(fixture.hostReports.alerts.size(), 1u);
  // rfind with position 0 tests only for the prefix; what follows it in the alert is not compared.
  EXPECT_EQ(fixture.hostReports.alerts[0].rfind("The remote user has disconnected from you on ", 0), 0u);
  EXPECT_TRUE(fixture.host->areWeListening());
  // The next viewer gets the new size.
  viewerSession& next = fixture.connectViewer("bob", "builder");
  ASSERT_TRUE(fixture.pumpUntil([&] { return next.phase() == viewerPhase::ready; }));
  EXPECT_EQ(next.hostWidth(), 320);
}

TEST(SharePicture, ViewerThatNeverAcknowledgesGetsItsAllowance) {
  sessionFixture fixture(screenWidth, screenHeight, 4);
  drawPattern(fixture.display, 9);
  ASSERT_TRUE(fixture.start());
  viewerWishes wishes;
  wishes.maxOutstanding = 3;
  viewerSession& viewer = fixture.readyViewer(wishes);
  // Must come before the pumping: a single acknowledged tile would free a place, and the fourth
  // tile would arrive too early.
  viewer.setAcknowledgeTiles(false);
  fixture.pumpTimes(300);
  EXPECT_EQ(viewer.tilesReceived(), 3);
  viewer.acknowledgeHeldTiles();
  fixture.pumpTimes(300);
  EXPECT_EQ(viewer.tilesReceived(), 4);  // the 2 x 2 sections, all sent
}

}  // namespace
}  // namespace pendrel::testing
