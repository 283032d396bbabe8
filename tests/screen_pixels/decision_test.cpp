/*
 * Runs tables of requests through decideResolutionRequest and decideZoomRequest and compares the
 * returned decisions field by field. Both take plain numbers and hand back a value, so the rows
 * are independent and can be added or reordered freely. The remaining checks pin the exact wording
 * of the two display messages and the number of halvings behind each zoom scale.
 */
#include <gtest/gtest.h>

#include "screen/resolution_request.h"
#include "screen/zoom.h"

namespace pendrel {
namespace {

TEST(resolutionRequestTest, DecidesByTheRequestTheDepthAndTheDisplay) {
  struct {
    // The first four values are the inputs, the rest the expected decision. A request can be
    // recorded without a depth change: {3, 1, 8, 1} keeps sending at depth 8 and only stores what
    // the viewer wants.
    int32_t res, grey, sending, displayBytes;
    bool record, changeDepth;
    int32_t newDepth;
    const char* message;
  } cases[] = {
      {6, 0, 8, 4, true, false, 0, nullptr},     // reduced palette inside depth 8
      {3, 1, 8, 1, true, false, 0, nullptr},
      {16, 0, 16, 4, true, false, 0, nullptr},   // same depth: only the options change
      {16, 1, 8, 4, true, true, 16, nullptr},
      {24, 0, 8, 4, true, true, 24, nullptr},
      {3, 0, 16, 4, true, true, 8, nullptr},     // a reduction from depth 16 goes back to 8
      {8, 0, 24, 4, true, true, 8, nullptr},
      {16, 0, 8, 1, false, false, 0, eightBitDisplayText},
      {24, 0, 8, 1, false, false, 0, eightBitDisplayText},
      {24, 0, 8, 2, false, false, 0, sixteenBitDisplayText},
      {24, 0, 16, 2, false, false, 0, sixteenBitDisplayText},
      {16, 0, 8, 2, true, true, 16, nullptr},
      {12, 0, 8, 4, false, false, 0, unsupportedResolutionText},
      {32, 1, 16, 4, false, false, 0, unsupportedResolutionText},
      {-3, 0, 8, 4, true, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    const resolutionDecision d = decideResolutionRequest({c.res, c.grey, c.sending, c.displayBytes});
    EXPECT_EQ(d.record, c.record) << c.res << " from " << c.sending << " on " << c.displayBytes;
    EXPECT_EQ(d.changeDepth, c.changeDepth) << c.res << " from " << c.sending;
    // In rows without a depth change newDepth is just a filler 0, so it is not compared.
    if (c.changeDepth) {
      EXPECT_EQ(d.newSendResolution, c.newDepth);
    }
    // EXPECT_STREQ accepts two null pointers as equal, so a nullptr row also asserts that the user
    // gets no message.
    EXPECT_STREQ(d.userMessage, c.message) << c.res << " from " << c.sending;
    if (c.record) {
      EXPECT_EQ(d.viewerResolution, c.res);
      EXPECT_EQ(d.viewerWantsGrey, c.grey != 0);
    }
  }
}

TEST(resolutionRequestTest, TextsAreTheViewersOwn) {
  EXPECT_STREQ(eightBitDisplayText,
               "This remote display is set to 8-bit color.  Therefor viewing it in Hi-Res or Full-Res "
               "doesn't make sense.  You are still viewing in Medium-Resolution.");
  EXPECT_STREQ(sixteenBitDisplayText,
               "This remote display is set to 16-bit color.  Therefor viewing it in Full-Res doesn't "
               "make sense.  Your resolution will remain unchanged.");
}

TEST(zoomRequestTest, DecidesByFactorDepthAndViewer) {
  struct {
    int32_t requested, current, depth;
    bool palm;
    zoomAction action;
    // Where the action is none, this is the current scale: a request for 8 from 2 at depth 24
    // leaves 2.
    int32_t newScale;
  } cases[] = {
      {2, 2, 8, false, zoomAction::none, 2},
      {2, 1, 8, false, zoomAction::restart, 2},
      {8, 1, 8, false, zoomAction::restart, 8},
      {1, 4, 16, false, zoomAction::restart, 1},
      {4, 1, 24, false, zoomAction::restart, 4},
      {2, 1, 8, true, zoomAction::adoptZoomCopy, 2},
      {1, 2, 16, true, zoomAction::adoptZoomCopy, 1},
      {2, 1, 24, true, zoomAction::restart, 2},  // no zoom surface at depth 24
      {8, 1, 16, false, zoomAction::none, 1},
      {8, 2, 24, false, zoomAction::none, 2},
      {0, 1, 8, false, zoomAction::none, 1},
      {3, 1, 8, false, zoomAction::none, 1},
      {16, 1, 8, true, zoomAction::none, 1},
  };
  for (const auto& c : cases) {
    const zoomDecision d = decideZoomRequest(c.requested, c.current, c.depth, c.palm);
    EXPECT_EQ(d.action, c.action) << c.requested << " from " << c.current << " at " << c.depth;
    EXPECT_EQ(d.newScale, c.newScale) << c.requested << " from " << c.current << " at " << c.depth;
  }
  // Each halving divides both sides by two, so the result is the base-two logarithm of the scale.
  EXPECT_EQ(halvingsForScale(1), 0);
  EXPECT_EQ(halvingsForScale(2), 1);
  EXPECT_EQ(halvingsForScale(4), 2);
  EXPECT_EQ(halvingsForScale(8), 3);
}

}  // namespace
}  // namespace pendrel
