/*
 * Checks what a viewer's mouse, key, wheel and paste messages turn into on the host's desktop, and
 * when the host holds them back. The fixture's input object records each posted event as a line of
 * text. A typical test logs a viewer in, lets the session settle, clears the record, sends through
 * the viewer, pumps both sides and compares the lines. The same object plays the local user's hand
 * on the mouse, and the fixture's clock decides how long that hand keeps the viewer off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

using lines = std::vector<std::string>;

// One message sequence and the complete list of lines it must post; an empty list means that
// nothing may be posted.
struct inputCase {
  const char* name;
  std::function<void(viewerSession&)> send;
  lines want;
};

// Each mouse message gives a line for the buttons and then one for the move. Mask 1 presses button
// 1 and mask 4 presses button 2. The wheel value is cut to one byte, so 300 arrives as 300 - 256 =
// 44. A capital letter is wrapped in key 56 down and up even though no modifier was sent, while
// the digit sent with a modifier posts its own key alone.
TEST(ShareInput, ViewerMessagesPostTheExactEvents) {
  const inputCase cases[] = {
      {"left press and release at one spot",
       [](viewerSession& v) { v.sendMouse(10, 20, 1), v.sendMouse(10, 20, 0); },
       {"mouse 10,20 buttons 1:down 2:up 3:up", "mouse 10,20 move 1:down", "mouse 10,20 buttons 1:up 2:up 3:up",
        "mouse 10,20 move 1:up"}},
      {"right press", [](viewerSession& v) { v.sendMouse(5, 6, 4); },
       {"mouse 5,6 buttons 1:up 2:down 3:up", "mouse 5,6 move 1:up"}},
      {"kind 1 posts nothing",
       [](viewerSession& v) {
         // Sent raw so the first byte can carry a kind chosen by the test.
         const uint8_t message[] = {1, 0, 10, 0, 20, 0, 0, 0, 0};
         v.sendRaw(mouseChannel, message, sizeof message);
       },
       {}},
      {"wheel 3 and 300", [](viewerSession& v) { v.sendWheel(3), v.sendWheel(300); }, {"wheel 3", "wheel 44"}},
      {"capital A", [](viewerSession& v) { v.sendKey('A', 0); },
       {"key 56 down (56)", "key 0 down (0)", "key 0 up (0)", "key 56 up (56)"}},
      {"digit with shift held", [](viewerSession& v) { v.sendKey('1', 1); }, {"key 18 down (18)", "key 18 up (18)"}},
      {"F7 by special code", [](viewerSession& v) { v.sendSpecialKey(0x2772, 0); }, {"key 98 down (98)", "key 98 up (98)"}},
  };
  for (const inputCase& c : cases) {
    SCOPED_TRACE(c.name);
    sessionFixture fixture;
    ASSERT_TRUE(fixture.start());
    viewerSession& viewer = fixture.readyViewer();
    ASSERT_EQ(viewer.phase(), viewerPhase::ready);
    // The pointer nudge has to be posted before the record is cleared, or it would turn up in the
    // compared list.
    fixture.pumpTimes(5);
    fixture.input.clear();  // the session start's nudge of the pointer
    c.send(viewer);
    fixture.pumpTimes(10);
    EXPECT_EQ(fixture.input.texts(), c.want);
  }
}

TEST(ShareInput, SessionStartNudgesThePointer) {
  sessionFixture fixture;
  // The nudge is relative to where the pointer stands: from 40,30 it goes one step right and one
  // down, to 41,31.
  fixture.input.movePointerLocally(40, 30);
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  EXPECT_EQ(fixture.input.texts(), lines{"mouse 41,31 move 1:up"});
}

TEST(ShareInput, NothingIsPostedForAViewerThatHasNotProvenAUser) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start({{"alice", "not her password"}}));
  viewerSession& viewer = fixture.connectViewer("alice", "not her password");
  // Waits for a first message from the host, so the input below travels over a working connection
  // and is refused for want of a login.
  ASSERT_TRUE(fixture.pumpUntil([&] { return !viewer.received().empty(); }));
  viewer.sendMouse(10, 20, 1);
  viewer.sendKey('a', 0);
  viewer.sendWheel(2);
  viewer.sendPaste("typed for you");
  fixture.pumpTimes(20);
  EXPECT_TRUE(fixture.input.texts().empty());
  // Pasted text is held in the state and not only posted as events, so an empty record alone would
  // not show that it was dropped.
  EXPECT_FALSE(fixture.host->state().pasteTextNow);
}

TEST(ShareInput, SessionEndReleasesHeldButtonsAndKeys) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  viewer.sendMouseWithModifiers(12, 13, 1, 8);  // left button and command held
  fixture.pumpTimes(10);
  // Clears the press itself, so the releases found below can come only from the end of the
  // session.
  fixture.input.clear();
  viewer.disconnect();
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.host->areWeConnected(); }));
  const lines events = fixture.input.texts();
  // Looks for single lines and leaves their order and any other events open. The buttons are
  // released at 12,13, where the viewer last had the pointer.
  EXPECT_NE(std::find(events.begin(), events.end(), "mouse 12,13 buttons 1:up 2:up 3:up"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "key 55 up (55)"), events.end());
}

// A viewer whose session runs, with the start's nudge of the pointer out of the way; the
// mouse priority the session starts with comes from the stored preference.
viewerSession& readyWithPriority(sessionFixture& fixture, bool priority) {
  fixture.prefs.setPref("localhasmousepriority", priority ? 1 : 0);
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // reference; a failure here is recorded and the function goes on.
  EXPECT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  EXPECT_EQ(viewer.phase(), viewerPhase::ready);
  fixture.pumpTimes(5);
  fixture.input.clear();
  return viewer;
}

// The local user moves the mouse and the session's pointer report sees it.
void moveLocally(sessionFixture& fixture, int32_t x, int32_t y) {
  fixture.input.movePointerLocally(x, y);
  // The session learns of the movement only when its pointer report runs, so moving the pointer
  // without pumping would start no hold.
  fixture.pumpTimes(5);
}

// Whether a viewer's move to (x, y) reaches the desktop.
bool viewerMoveLands(sessionFixture& fixture, viewerSession& viewer, int32_t x, int32_t y) {
  // Starts from an empty record, so any line afterwards belongs to this move. Callers pass a new
  // position each time.
  fixture.input.clear();
  viewer.sendMouse(x, y, 0);
  fixture.pumpTimes(10);
  return !fixture.input.texts().empty();
}

// With priority on, the three moves land, fail and land: before any local movement, during the
// hold, and once the clock has gone on by exactly localMousePriorityTicks. With priority off all
// three land.
TEST(ShareInput, LocalMovementHoldsTheViewerOffOnlyWithPriority) {
  for (bool priority : {false, true}) {
    SCOPED_TRACE(priority);
    sessionFixture fixture;
    viewerSession& viewer = readyWithPriority(fixture, priority);
    EXPECT_TRUE(viewerMoveLands(fixture, viewer, 10, 20));  // no local hand yet
    moveLocally(fixture, 60, 40);
    EXPECT_EQ(viewerMoveLands(fixture, viewer, 11, 21), !priority);
    fixture.clock.advance(localMousePriorityTicks);
    EXPECT_TRUE(viewerMoveLands(fixture, viewer, 12, 22));
  }
}

// The clock is never advanced here, so no hold can run out by itself: each change in the result
// comes from the setting. A local move made while priority is off must not block the viewer
// either.
TEST(ShareInput, ChangingMousePriorityMidSessionActsAtOnce) {
  sessionFixture fixture;
  viewerSession& viewer = readyWithPriority(fixture, false);

  fixture.host->setLocalMousePriority(true);
  moveLocally(fixture, 60, 40);
  EXPECT_FALSE(viewerMoveLands(fixture, viewer, 10, 20));

  // Unchecking the box frees the viewer's mouse without waiting out the hold.
  fixture.host->setLocalMousePriority(false);
  EXPECT_TRUE(viewerMoveLands(fixture, viewer, 11, 21));
  moveLocally(fixture, 70, 50);
  EXPECT_TRUE(viewerMoveLands(fixture, viewer, 12, 22));

  fixture.host->setLocalMousePriority(true);
  moveLocally(fixture, 80, 60);
  EXPECT_FALSE(viewerMoveLands(fixture, viewer, 13, 23));
}

}  // namespace
}  // namespace pendrel::testing
