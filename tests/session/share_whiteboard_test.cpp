// The whiteboard and its chat between the host's session and a library viewer on loopback:
// shapes, erases and lines both ways, and what a viewer that is not proven can do.
#include <gtest/gtest.h>

#include "session/session_whiteboard.h"
#include "tests/session/session_fixture.h"

namespace pendrel {
namespace {

using testing::sessionFixture;

struct whiteboardFixture : sessionFixture {
  whiteboardChoices hostChoices;
  sessionVarerOrud hostBoard{*host, hostChoices, clock};

  varerOrud& hostWhiteboard() { return hostBoard.whiteboard(); }
  void drawRectangle(whiteboardBoard& board, whiteboardChoices& choices, shapePoint from, shapePoint to) {
    choices.currentTool = rectangleTool;
    board.press(from);
    board.drag(to);
    board.release(to, 0);
  }
};

TEST(ShareWhiteboard, ShapesAndErasesTravelBothWays) {
  whiteboardFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);

  fixture.drawRectangle(fixture.hostWhiteboard().board(), fixture.hostChoices, {10, 10}, {60, 40});
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.whiteboard().board().objects().size() == 1; }));
  const shape& arrived = viewer.whiteboard().board().objects().at(0);
  EXPECT_EQ(arrived.getClient(), hostShapeClient);
  EXPECT_EQ(arrived.getTool(), rectangleTool);
  EXPECT_EQ(arrived.getTo(), (shapePoint{60, 40}));

  // The viewer's user erases it on the viewer's board: it goes from the host's board too.
  viewer.boardChoices().currentTool = eraseTool;
  viewer.whiteboard().board().press({35, 10});
  EXPECT_EQ(viewer.whiteboard().board().objects().size(), 0);
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.hostWhiteboard().board().objects().size() == 0; }));

  fixture.drawRectangle(viewer.whiteboard().board(), viewer.boardChoices(), {100, 100}, {120, 130});
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.hostWhiteboard().board().objects().size() == 1; }));
  EXPECT_EQ(fixture.hostWhiteboard().board().objects().at(0).getClient(), 0);
  EXPECT_EQ(fixture.hostWhiteboard().counts().shapesRefused, 0);
}

TEST(ShareWhiteboard, ChatLinesAreShownWhenTheEchoComesBack) {
  whiteboardFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);

  std::vector<std::string> hostLines, viewerLines;
  auto collect = [&] {
    for (auto& line : fixture.hostWhiteboard().takeTexts()) hostLines.push_back(line);
    for (auto& line : viewer.whiteboard().takeTexts()) viewerLines.push_back(line);
  };
  EXPECT_TRUE(viewer.whiteboard().sendTextHit("hello from the viewer @C1 %s"));
  EXPECT_TRUE(fixture.hostWhiteboard().sendTextHit("and from the host"));
  ASSERT_TRUE(fixture.pumpUntil([&] {
    collect();
    return hostLines.size() == 2 && viewerLines.size() == 2;
  }));
  // Each side shows the other's line and, through the echo, its own.
  EXPECT_EQ(hostLines, (std::vector<std::string>{"hello from the viewer @C1 %s", "and from the host"}));
  EXPECT_EQ(viewerLines, (std::vector<std::string>{"and from the host", "hello from the viewer @C1 %s"}));
  fixture.pumpTimes(20);
  collect();
  EXPECT_EQ(hostLines.size(), 2u) << "an echo is never echoed again";
}

TEST(ShareWhiteboard, NothingBeforeTheSessionStarts) {
  whiteboardFixture fixture;
  ASSERT_TRUE(fixture.start({{"alice", "wrong password"}}));
  // Drawn while nobody is connected: kept here, sent nowhere, and gone when a session starts.
  fixture.drawRectangle(fixture.hostWhiteboard().board(), fixture.hostChoices, {1, 1}, {9, 9});
  EXPECT_EQ(fixture.hostWhiteboard().board().objects().size(), 1);

  viewerSession& intruder = fixture.connectViewer("alice", "wrong password");
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().commStream != nullptr; }));
  fixture.pumpTimes(30);
  shape item;
  item.setTool(rectangleTool);
  uint8_t message[shapeMessageCapacity];
  intruder.sendRaw(drawChannel, message, packShape(message, item));
  uint8_t line[chatMessageCapacity];
  intruder.sendRaw(textCTChannel, line, packChatText(line, chatTextType, "let me in"));
  fixture.pumpTimes(30);
  EXPECT_EQ(fixture.hostWhiteboard().board().objects().size(), 1) << "a viewer that proved nobody draws nothing";
  EXPECT_TRUE(fixture.hostWhiteboard().takeTexts().empty());
  EXPECT_EQ(intruder.whiteboard().board().objects().size(), 0);
  intruder.disconnect();
  fixture.pumpUntil([&] { return fixture.host->state().commStream == nullptr; });

  // After its wrong answer the address waits a second before it may connect again.
  fixture.clock.advance(60);
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  EXPECT_EQ(fixture.hostWhiteboard().board().objects().size(), 0) << "every session starts with an empty board";
}

}  // namespace
}  // namespace pendrel
