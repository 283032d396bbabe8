/*
 * Bytes packed like viewer messages go into a remoteInputState, and the tests compare the text of
 * the events it posts to a recording sink. The state object remembers the last position, buttons
 * and modifiers, so what one message posts depends on those before it. Time comes from a manual
 * clock, which lets the tests step to the exact tick where a local user's hold on the mouse ends.
 * Each test builds its own fixture and so starts with nothing held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/remote_input.h"
#include "platform/recording_input.h"
#include "tests/input/input_test_support.h"

namespace pendrel {
namespace {

using inputtest::C;
using inputtest::pack;
using inputtest::S;
using lines = std::vector<std::string>;

// The sink and clock are declared before input, which is built from them, so they exist first and
// outlive it. Starting at tick 50000 keeps the ordinary tests far from the wrap at zero.
struct inputFixture {
  recordingInputSink sink;
  manualTickClock clock{50000};
  remoteInputState input{sink, clock};

  // Passes the exact byte count, so packing fewer fields is enough to test a truncated message.
  // The result tells whether the message was well formed, not whether it posted anything.
  bool mouse(const std::vector<uint8_t>& message) {
    return input.mouseCallBack(message.data(), static_cast<int32_t>(message.size()));
  }
  bool wheel(const std::vector<uint8_t>& message) {
    return input.wheelCallBack(message.data(), static_cast<int32_t>(message.size()));
  }
};

// The messages go to one state in order, and expected joins the events of them all.
struct mouseCase {
  const char* name;
  std::vector<std::vector<uint8_t>> messages;
  lines expected;
};

// A message is a kind byte, signed 16-bit x and y, a button byte and an optional 16-bit modifier
// word. In the button byte 1 is left, 2 middle and 4 right, while the system counts right as
// button 2 and middle as 3. A "buttons" line is expected only when the byte differs from the
// remembered one; the move follows every time.
TEST(MouseCallBack, PostsButtonChangesThenTheMove) {
  const mouseCase cases[] = {
      {"left press and release at one spot",
       {pack({C(0), S(100), S(200), C(1)}), pack({C(0), S(100), S(200), C(0)})},
       {"mouse 100,200 buttons 1:down 2:up 3:up", "mouse 100,200 move 1:down",
        "mouse 100,200 buttons 1:up 2:up 3:up", "mouse 100,200 move 1:up"}},
      {"right press is the system's button 2, the move carries button 1 up",
       {pack({C(0), S(5), S(6), C(4)})},
       {"mouse 5,6 buttons 1:up 2:down 3:up", "mouse 5,6 move 1:up"}},
      {"middle press is the system's button 3",
       {pack({C(0), S(5), S(6), C(2)})},
       {"mouse 5,6 buttons 1:up 2:up 3:down", "mouse 5,6 move 1:up"}},
      {"a drag posts the press once, then only moves",
       {pack({C(0), S(1), S(1), C(1)}), pack({C(0), S(2), S(3), C(1)}), pack({C(0), S(4), S(5), C(1)})},
       {"mouse 1,1 buttons 1:down 2:up 3:up", "mouse 1,1 move 1:down", "mouse 2,3 move 1:down",
        "mouse 4,5 move 1:down"}},
      {"coordinates are signed", {pack({C(0), S(-5), S(-32768), C(0)})}, {"mouse -5,-32768 move 1:up"}},
      {"kind other than 0 posts nothing", {pack({C(1), S(10), S(20), S(30), S(40)})}, {}},
      {"modifier word is applied before the mouse event",
       {pack({C(0), S(7), S(8), C(1), S(modifierShift | modifierCommand)})},
       {"key 56 down (56)", "key 55 down (55)", "mouse 7,8 buttons 1:down 2:up 3:up", "mouse 7,8 move 1:down"}},
      {"a lone byte after the buttons is no modifier word",
       {pack({C(0), S(7), S(8), C(0), C(15)})},
       {"mouse 7,8 move 1:up"}},
      {"a message cut short posts nothing", {pack({C(0), S(7), S(8)}), pack({C(0), S(7)}), {}}, {}},
  };
  for (const mouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case, because a button left down by one (the drag ends with 1 held)
    // would change what the next one posts.
    inputFixture f;
    for (const auto& message : c.messages) f.mouse(message);
    EXPECT_EQ(f.sink.texts(), c.expected);
  }
}

TEST(MouseCallBack, ReportsMalformedMessages) {
  inputFixture f;
  EXPECT_TRUE(f.mouse(pack({C(0), S(1), S(2), C(0)})));
  // Kind 3 needs four 16-bit values: it is accepted with 9 bytes and refused with 7.
  EXPECT_TRUE(f.mouse(pack({C(3), S(1), S(2), S(3), S(4)})));
  EXPECT_FALSE(f.mouse(pack({C(0), S(1), S(2)})));
  EXPECT_FALSE(f.mouse(pack({C(3), S(1), S(2), S(3)})));
  // Six bytes is a full message of kind 0, so it is the null pointer alone that gets this one
  // refused.
  EXPECT_FALSE(f.input.mouseCallBack(nullptr, 6));
}

TEST(MouseCallBack, WithoutModifierWordLeavesHeldModifiers) {
  inputFixture f;
  f.mouse(pack({C(0), S(1), S(1), C(0), S(modifierShift)}));
  f.sink.clear();
  f.mouse(pack({C(0), S(2), S(2), C(0)}));
  EXPECT_EQ(f.sink.texts(), lines({"mouse 2,2 move 1:up"}));
  EXPECT_TRUE(f.input.lastShiftIsDown);
  // A modifier word of 0 means "none held" and releases shift, unlike a missing word, which
  // changes nothing. The sink still holds the move to 2,2 at index 0, so the key release is at
  // index 1 and the new move is last.
  f.mouse(pack({C(0), S(3), S(3), C(0), S(0)}));
  EXPECT_EQ(f.sink.texts().back(), "mouse 3,3 move 1:up");
  EXPECT_EQ(f.sink.texts()[1], "key 56 up (56)");
  EXPECT_FALSE(f.input.lastShiftIsDown);
}

TEST(MouseCallBack, RemembersTheLastPositionAndButtons) {
  inputFixture f;
  EXPECT_EQ(f.input.lastMouseX, -1);
  // 5 is left (1) plus right (4); the byte is remembered as it came, not in the system's button
  // order.
  f.mouse(pack({C(0), S(30), S(40), C(5)}));
  EXPECT_EQ(f.input.lastMouseX, 30);
  EXPECT_EQ(f.input.lastMouseY, 40);
  EXPECT_EQ(f.input.lastMouseState, 5);
}

TEST(WheelCallBack, PostsTheLowByteAsSignedNotches) {
  const struct {
    int32_t delta;
    // The low byte alone counts, read as signed: 300 is 0x12C, whose low byte 0x2C is 44, and 0x80
    // becomes -128. 0x100 gives 0, which is still posted as an event.
    int32_t posted;
  } cases[] = {{3, 3}, {300, 44}, {-1, -1}, {-3, -3}, {0x80, -128}, {0x7F, 127}, {0x100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    inputFixture f;
    EXPECT_TRUE(f.wheel(pack({C(0), S(c.delta)})));
    EXPECT_EQ(f.sink.texts(), lines({"wheel " + std::to_string(c.posted)}));
  }
  inputFixture f;
  // One byte where the 16-bit delta belongs makes the message too short.
  EXPECT_FALSE(f.wheel(pack({C(0), C(3)})));
  EXPECT_FALSE(f.wheel({}));
  EXPECT_TRUE(f.sink.events().empty());
}

TEST(LocalMousePriority, LocalMovementHoldsTheViewerOffFor180Ticks) {
  inputFixture f;
  f.input.localHasMousePriority = true;
  int32_t x = 0;
  int32_t y = 0;
  // The first look at the pointer does not count as a movement.
  f.sink.movePointerLocally(300, 300);
  ASSERT_TRUE(f.input.noteLocalPointer(x, y));
  EXPECT_EQ(x, 300);
  f.input.moveMouse(10, 10, 0);
  EXPECT_EQ(f.sink.events().size(), 1u);

  // The injected move put the pointer where the state says: still no local movement.
  f.input.noteLocalPointer(x, y);
  f.input.moveMouse(11, 11, 0);
  EXPECT_EQ(f.sink.events().size(), 2u);

  // This differs from the remembered 11,11, so it counts as the local user's movement: the state
  // takes over the position and stamps the current tick, 50000.
  f.sink.movePointerLocally(500, 400);
  f.input.noteLocalPointer(x, y);
  EXPECT_EQ(f.input.lastMouseX, 500);
  EXPECT_EQ(f.input.lastMouseMoveLocalTime, 50000);
  f.sink.clear();
  f.input.moveMouse(12, 12, 1);
  f.clock.advance(179);
  f.input.moveMouse(12, 12, 1);
  EXPECT_TRUE(f.sink.events().empty());
  f.clock.advance(1);
  // At 179 ticks the viewer is still held off, at 180 it gets through. The press appears here
  // because the refused calls did not store their button state; had they done so, only the move
  // would be posted.
  f.input.moveMouse(12, 12, 1);
  EXPECT_EQ(f.sink.texts(), lines({"mouse 12,12 buttons 1:down 2:up 3:up", "mouse 12,12 move 1:down"}));
}

TEST(LocalMousePriority, OffMeansLocalMovementIsOnlyReported) {
  inputFixture f;
  int32_t x = 0;
  int32_t y = 0;
  f.input.moveMouse(10, 10, 0);
  f.sink.movePointerLocally(500, 400);
  // With priority off the position is handed back through x and y, but lastMouseX stays 10 and no
  // hold starts.
  f.input.noteLocalPointer(x, y);
  EXPECT_EQ(x, 500);
  EXPECT_EQ(f.input.lastMouseX, 10);
  f.input.moveMouse(11, 11, 0);
  EXPECT_EQ(f.sink.events().size(), 2u);
}

TEST(LocalMousePriority, HoldIsCountedInUnsignedTicksAcrossTheWrap) {
  inputFixture f;
  f.input.lastMouseMoveLocalTime = 0xFFFFFFF0u;
  // The sum wraps to 163. Subtracting the stamp in unsigned arithmetic still gives 179, one tick
  // short of the end of the hold; a signed comparison would see time running backwards.
  f.clock.set(0xFFFFFFF0u + 179u);  // past zero
  f.input.moveMouse(1, 1, 0);
  EXPECT_TRUE(f.sink.events().empty());
  f.clock.advance(1);
  f.input.moveMouse(1, 1, 0);
  EXPECT_EQ(f.sink.events().size(), 1u);

  // Near tick 0 the unblocked start lies before the wrap and still lets the viewer in.
  inputFixture early;
  early.clock.set(100);
  early.input.moveMouse(1, 1, 0);
  EXPECT_EQ(early.sink.events().size(), 1u);
}

TEST(TouchMouse, NudgesThePointerWithTheHeldButtons) {
  inputFixture f;
  f.input.moveMouse(40, 50, 1);
  f.sink.clear();
  // Moves one pixel right and down from the remembered 40,50. Button 1 is unchanged, so no
  // "buttons" line is due.
  f.input.touchMouse();
  EXPECT_EQ(f.sink.texts(), lines({"mouse 41,51 move 1:down"}));
}

TEST(PointerCallBack, RelayedPointerIgnoresModifiersAndLocalPriority) {
  inputFixture f;
  f.input.localHasMousePriority = true;
  int32_t x = 0;
  int32_t y = 0;
  // This first look only sets the baseline; without it the jump to 77,77 would be the first look
  // and start no hold.
  f.input.noteLocalPointer(x, y);
  f.sink.movePointerLocally(77, 77);
  f.input.noteLocalPointer(x, y);  // the local user now holds the mouse
  const auto message = pack({C(0), S(3), S(4), C(1), S(modifierCommand)});
  EXPECT_TRUE(f.input.pointerCallBack(message.data(), static_cast<int32_t>(message.size())));
  EXPECT_EQ(f.sink.texts(), lines({"mouse 3,4 buttons 1:down 2:up 3:up", "mouse 3,4 move 1:down"}));
}

TEST(ReleaseInput, LetsGoOfHeldButtonsAndModifiersAndForgetsTheMouse) {
  inputFixture f;
  f.mouse(pack({C(0), S(60), S(70), C(1), S(modifierShift | modifierOption | modifierCommand)}));
  // The local user grabs the mouse: the release must go out all the same.
  f.input.localHasMousePriority = true;
  f.sink.movePointerLocally(1, 2);
  int32_t x = 0;
  int32_t y = 0;
  f.input.noteLocalPointer(x, y);
  f.sink.clear();
  f.input.releaseInput();
  // The release happens at 1,2, where the local user left the pointer, not at the viewer's 60,70.
  // Control was not held, so no key event is posted for it.
  EXPECT_EQ(f.sink.texts(), lines({"mouse 1,2 buttons 1:up 2:up 3:up", "mouse 1,2 move 1:up", "key 56 up (56)",
                                   "key 58 up (58)", "key 55 up (55)"}));
  EXPECT_EQ(f.input.lastMouseX, -1);
  EXPECT_EQ(f.input.lastMouseY, -1);
  EXPECT_EQ(f.input.lastMouseMoveLocalTime, -1);
  EXPECT_EQ(f.input.lastMouseState, 0);
  EXPECT_FALSE(f.input.lastShiftIsDown || f.input.lastControlIsDown || f.input.lastOptionIsDown ||
               f.input.lastCommandIsDown);

  // Nothing held: nothing to post; the next session starts unblocked.
  f.sink.clear();
  f.input.releaseInput();
  EXPECT_TRUE(f.sink.events().empty());
  // The clock still stands at the tick of the local movement, so this move would be refused if
  // releaseInput had kept the stamp.
  f.input.moveMouse(5, 5, 0);
  EXPECT_EQ(f.sink.events().size(), 1u);
}

// Fails if any of the remembered input were shared between states, as static data would be.
TEST(RemoteInputState, TwoStatesKeepTheirOwnMouseAndModifiers) {
  inputFixture a;
  inputFixture b;
  a.mouse(pack({C(0), S(1), S(1), C(1), S(modifierControl)}));
  b.mouse(pack({C(0), S(2), S(2), C(0)}));
  EXPECT_EQ(a.input.lastMouseState, 1);
  EXPECT_EQ(b.input.lastMouseState, 0);
  EXPECT_TRUE(a.input.lastControlIsDown);
  EXPECT_FALSE(b.input.lastControlIsDown);
  EXPECT_EQ(b.sink.texts(), lines({"mouse 2,2 move 1:up"}));
}

}  // namespace
}  // namespace pendrel
