// The whiteboard model: palette, drawing geometry, hit test, the local gestures of every tool,
// and shapes applied from the other side.
#include <gtest/gtest.h>

#include "channels/whiteboard_palette.h"
#include "tests/channels/whiteboard_fixture.h"

namespace pendrel {
namespace {

using testing::boardFixture;
using testing::drawCall;
using testing::recordingCanvas;

TEST(WhiteboardPalette, ShownRowsIncludingTheShadedEntries) {
  const boardColour expected[4][7] = {
      {0xff0000, 0xff8000, 0xffff00, 0x00ff00, 0x0000ff, 0xc000ff, 0x808080},
      {0x800000, 0xcc4d00, 0xc5c500, 0x008000, 0x000080, 0x40007f, 0xc0c0c0},
      {0xffc0ff, 0xffb333, 0xffff3a, 0x80ff80, 0x80c0ff, 0xff80ff, 0x404040},
      {0xffafaf, 0x603000, 0xffffff, 0x80ff00, 0x00ffff, 0xff00ff, 0x000000},
  };
  whiteboardPalette palette;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 7; ++column)
      EXPECT_EQ(palette.colour(row * 7 + column), expected[row][column]) << "row " << row << " column " << column;
  // Indexes 28 and 41 are the first and last entries of the two rows below the four shown, still
  // black here; -1, 42 and 32767 lie outside the table and must read as black too.
  for (int index : {28, 41, -1, 42, 32767}) EXPECT_EQ(palette.colour(index), 0u) << index;
  // The first argument is the column and the second the row, so this sets entry 5 * 7 + 3 = 38.
  palette.makeMyColor(3, 5, 0x123456);
  EXPECT_EQ(palette.colour(38), 0x123456u);
  palette.makeMyColor(7, 0, 0xffffff);  // outside the table: nothing changes
  // Without a range check, column 7 of row 0 would land on 0 * 7 + 7 = 7, the first entry of row
  // 1, so that is the entry to look at.
  EXPECT_EQ(palette.colour(7), 0x800000u);
}

TEST(WhiteboardDrawing, EachToolDrawsFromItsRectangle) {
  struct drawCase {
    int32_t tool;
    shapePoint from, to;
    drawCall expected;
  };
  // Shapes with an area come out with their corners sorted, whichever way they were dragged, while
  // lines keep their direction. A circle takes the shorter side of its rectangle: 40 by 20 and 20
  // by 60 both give 20 by 20, measured from the top left corner.
  const drawCase cases[] = {
      // A circle dragged 40 wide and 20 high is a 20 by 20 circle at the top left.
      {circleTool, {50, 30}, {10, 10}, {"frameOval", {10, 10, 30, 30}}},
      {filledCircleTool, {10, 10}, {50, 30}, {"fillOval", {10, 10, 30, 30}}},
      {circleTool, {10, 10}, {30, 70}, {"frameOval", {10, 10, 30, 30}}},
      {ovalTool, {10, 10}, {50, 30}, {"frameOval", {10, 10, 50, 30}}},
      {filledOvalTool, {50, 30}, {10, 10}, {"fillOval", {10, 10, 50, 30}}},
      {rectangleTool, {50, 30}, {10, 10}, {"frameRect", {10, 10, 50, 30}}},
      {filledRectangleTool, {10, 30}, {50, 10}, {"fillRect", {10, 10, 50, 30}}},
      {roundRectangleTool, {10, 10}, {50, 30}, {"frameRoundRect", {10, 10, 50, 30}}},
      {filledRoundRectangleTool, {10, 10}, {50, 30}, {"fillRoundRect", {10, 10, 50, 30}}},
      {arcTool, {10, 10}, {50, 30}, {"frameArc 0-180", {10, 10, 50, 30}}},
      {filledArcTool, {10, 10}, {50, 30}, {"fillArc 90-180", {10, 10, 50, 30}}},
      {lineTool, {50, 30}, {10, 10}, {"line", {50, 30, 10, 10}}},
      {penTool, {1, 2}, {3, 4}, {"line", {1, 2, 3, 4}}},
  };
  for (const drawCase& test : cases) {
    // A new canvas for each tool, so that exactly one call can be required and no colour is left
    // over from the case before.
    recordingCanvas canvas;
    drawShape(boardFixture::received(0, 0, test.tool, test.from, test.to), canvas, 0xff0000);
    ASSERT_EQ(canvas.calls.size(), 1u) << "tool " << test.tool;
    EXPECT_EQ(canvas.calls[0], test.expected) << "tool " << test.tool;
    EXPECT_EQ(canvas.colour, 0xff0000u);
  }
  recordingCanvas canvas;
  shape text = boardFixture::received(0, 0, textTool, {5, 6}, {40, 20});
  // No text has been set on the shape yet, and the word "error" is drawn in its place.
  drawShape(text, canvas, 0);
  // The characters @ and % would be changed if the text were taken as a label or a format string
  // on its way to the canvas.
  text.setText("@C1 %s%n");  // drawn as it stands
  drawShape(text, canvas, 0);
  EXPECT_EQ(canvas.calls[0].what, "text error");
  EXPECT_EQ(canvas.calls[1].what, "text @C1 %s%n");
}

TEST(WhiteboardHitTest, CornersRectangleAndTheNewestWins) {
  struct hitCase {
    shapePoint from, to, pointer;
    bool hit;
  };
  // The margin reaches 4 pixels beyond the rectangle. A side of zero length is first widened by
  // one pixel towards the smaller coordinate only: a vertical line at x 100 covers 99 to 100, so x
  // 95 to 104 hits while 94 and 105 miss.
  const hitCase cases[] = {
      {{100, 100}, {200, 150}, {150, 125}, true},   // inside
      {{100, 100}, {200, 150}, {96, 100}, true},    // within the 4-pixel margin
      {{100, 100}, {200, 150}, {95, 100}, false},   // just beyond it
      {{100, 100}, {200, 150}, {203, 153}, true},   // near the to corner
      {{100, 100}, {100, 150}, {95, 120}, true},    // a vertical line is widened by one pixel
      {{100, 100}, {100, 150}, {94, 120}, false},
      {{100, 100}, {100, 150}, {104, 120}, true},
      {{100, 100}, {100, 150}, {105, 120}, false},
      {{100, 100}, {200, 100}, {150, 95}, true},    // a horizontal line likewise
      {{100, 100}, {200, 100}, {150, 105}, false},
  };
  for (const hitCase& test : cases)
    EXPECT_EQ(hitsShape(boardFixture::received(0, 0, rectangleTool, test.from, test.to), test.pointer), test.hit)
        << test.pointer.x << "," << test.pointer.y;

  shapeList list;
  list.add(boardFixture::received(0, 1, rectangleTool, {0, 0}, {100, 100}));
  list.add(boardFixture::received(0, 2, rectangleTool, {50, 50}, {150, 150}));
  // {75, 75} lies in both squares, so the one added last must be found; {20, 20} lies only in the
  // first.
  EXPECT_EQ(list.findShape({75, 75})->getId(), 2);
  EXPECT_EQ(list.findShape({20, 20})->getId(), 1);
  EXPECT_EQ(list.findShape({300, 300}), nullptr);
}

TEST(WhiteboardGestures, DraggedToolsSendOneShapeWithTheNextId) {
  boardFixture fixture;
  fixture.choices.currentTool = circleTool;
  fixture.choices.currentColor = 4;
  fixture.board.press({10, 10});
  fixture.board.drag({30, 20});
  EXPECT_TRUE(fixture.board.rubber().active);
  fixture.board.drag({50, 30});
  EXPECT_TRUE(fixture.outlet.sent.empty()) << "nothing goes out before the release";
  fixture.board.release({50, 30}, 0);
  EXPECT_FALSE(fixture.board.rubber().active);
  fixture.choices.currentTool = lineTool;
  // A press and release on one spot still makes a line of zero length, which is sent and takes the
  // next id.
  fixture.click({5, 5}, 1000);

  ASSERT_EQ(fixture.outlet.sent.size(), 2u);
  const shape& circle = fixture.outlet.sent[0];
  EXPECT_EQ(circle.getClient(), 1);
  EXPECT_EQ(circle.getId(), 0);
  EXPECT_EQ(circle.getTool(), circleTool);
  EXPECT_EQ(circle.getColor(), 4);
  EXPECT_EQ(circle.getLine(), 0);
  EXPECT_EQ(circle.getFrom(), (shapePoint{10, 10}));
  // The message carries the corner as it was dragged. Cutting the circle down to 20 by 20 is left
  // to drawnRect, as the last check of this test shows.
  EXPECT_EQ(circle.getTo(), (shapePoint{50, 30}));
  EXPECT_EQ(fixture.outlet.sent[1].getId(), 1);
  ASSERT_EQ(fixture.board.objects().size(), 2);
  EXPECT_EQ(drawnRect(fixture.board.objects().at(0)), (shapeRect{10, 10, 30, 30}));
}

TEST(WhiteboardGestures, PenSendsEveryStepAsAShortLine) {
  // The tool is left at the default of whiteboardChoices, which is the pen.
  boardFixture fixture;
  fixture.board.press({10, 10});
  fixture.board.drag({12, 11});
  fixture.board.drag({15, 15});
  // The release falls where the last drag ended and adds no line: two drags make two messages,
  // each starting where the one before it stopped and each with an id of its own.
  fixture.board.release({15, 15}, 0);
  fixture.board.drag({40, 40});  // no button held: nothing
  ASSERT_EQ(fixture.outlet.sent.size(), 2u);
  EXPECT_EQ(fixture.outlet.sent[0].getFrom(), (shapePoint{10, 10}));
  EXPECT_EQ(fixture.outlet.sent[0].getTo(), (shapePoint{12, 11}));
  EXPECT_EQ(fixture.outlet.sent[1].getFrom(), (shapePoint{12, 11}));
  EXPECT_EQ(fixture.outlet.sent[1].getTo(), (shapePoint{15, 15}));
  EXPECT_EQ(fixture.outlet.sent[1].getId(), 1);
}

// Vertices spanning x 10 to 50 and y 20 to 60, each release `gap` ms after the previous one,
// then a last release `closeGap` ms later.
struct polygonCase {
  int64_t gap;
  int64_t closeGap;
  bool closed;
};

TEST(WhiteboardGestures, PolygonClosesOnAQuickSecondRelease) {
  // The limit is 250 ms since the previous release, inclusive: 250 closes and 251 does not. The
  // gaps of 300 and 1000 are above it, so the earlier clicks cannot close the polygon by
  // themselves. The last case shows that the limit is fixed and not relative to the pace of the
  // clicks.
  const polygonCase cases[] = {{300, 200, true}, {300, 250, true}, {300, 251, false}, {1000, 300, false}};
  for (const polygonCase& test : cases) {
    for (int32_t tool : {int32_t(polygonTool), int32_t(filledPolygonTool)}) {
      boardFixture fixture;
      fixture.choices.currentTool = tool;
      fixture.board.press({10, 20});
      fixture.board.release({50, 20}, 0);  // vertices 0 and 1
      // After the first drag has given two vertices, each slow click adds one more, which makes
      // four in all.
      fixture.click({50, 60}, test.gap);
      fixture.click({10, 60}, 2 * test.gap);
      EXPECT_TRUE(fixture.board.polygonOpen());
      fixture.click({10, 60}, 2 * test.gap + test.closeGap);
      EXPECT_EQ(fixture.board.polygonOpen(), !test.closed) << test.closeGap;
      // While the polygon is open nothing is sent; the whole shape goes out in one message when it
      // closes.
      if (!test.closed) {
        EXPECT_TRUE(fixture.outlet.sent.empty());
        continue;
      }
      ASSERT_EQ(fixture.outlet.sent.size(), 1u);
      const shape& polygon = fixture.outlet.sent[0];
      EXPECT_EQ(polygon.getTool(), tool);
      EXPECT_EQ(polygon.getFrom(), (shapePoint{10, 20}));
      // The to corner is one past the largest vertex coordinates, 50 + 1 and 60 + 1, while the
      // from corner is exactly the smallest ones.
      EXPECT_EQ(polygon.getTo(), (shapePoint{51, 61}));
      // The closing click adds no vertex of its own, so the count stays at four.
      ASSERT_EQ(polygon.getNumPolyPoints(), 4);
      EXPECT_EQ(polygon.getPolyPoint(0), (shapePoint{10, 20}));
      EXPECT_EQ(polygon.getPolyPoint(1), (shapePoint{50, 20}));
      EXPECT_EQ(polygon.getPolyPoint(3), (shapePoint{10, 60}));
    }
  }
}

TEST(WhiteboardGestures, APolygonEndsWhenItFillsOneMessage) {
  boardFixture fixture;
  fixture.choices.currentTool = polygonTool;
  // The releases are 1000 ms apart, far over the closing limit, so only the vertex count can end
  // the polygon. The ten extra clicks make sure that the limit is passed.
  for (int32_t index = 0; index < maximumSentVertices + 10; ++index)
    fixture.click({index % 400, index % 7}, int64_t(index) * 1000);
  ASSERT_GE(fixture.outlet.sent.size(), 1u);
  EXPECT_EQ(fixture.outlet.sent[0].getNumPolyPoints(), maximumSentVertices);
  // The vertex limit has to keep the packed message within its capacity, and the result below
  // shows that it can still be read back in full.
  EXPECT_LE(fixture.outlet.lengths[0], int32_t(shapeMessageCapacity));
  EXPECT_EQ(fixture.outlet.results[0], shapeReadResult::ok);
}

TEST(WhiteboardGestures, TextIsAskedForOnceAndPlacedAtThePress) {
  boardFixture fixture;
  fixture.choices.currentTool = textTool;
  fixture.board.press({30, 40});
  // The release point is ignored: the text starts at the press, {30, 40}.
  fixture.board.release({35, 45}, 0);
  EXPECT_TRUE(fixture.board.takeTextQuestion());
  EXPECT_FALSE(fixture.board.takeTextQuestion());
  // The caller supplies the measured size, which is added to the press point: 30 + 60 = 90 and 40
  // + 12 = 52.
  fixture.board.placeText(std::string(300, 'x'), {60, 12});
  ASSERT_EQ(fixture.outlet.sent.size(), 1u);
  const shape& text = fixture.outlet.sent[0];
  EXPECT_EQ(text.getFrom(), (shapePoint{30, 40}));
  EXPECT_EQ(text.getTo(), (shapePoint{90, 52}));
  EXPECT_EQ(std::string(text.getText()), std::string(255, 'x')) << "a text is sent with at most 255 characters";
  // The board must keep the same shortened text that it sends, or the two sides would show
  // different ones.
  EXPECT_STREQ(fixture.board.objects().at(0).getText(), text.getText());
}

TEST(WhiteboardGestures, EraseByPressAndByDraggingAcrossThreeShapes) {
  boardFixture fixture;
  fixture.board.apply(boardFixture::received(0, 7, rectangleTool, {20, 20}, {40, 40}));
  fixture.board.apply(boardFixture::received(0, 8, ovalTool, {100, 20}, {120, 40}));
  fixture.board.apply(boardFixture::received(1, 0, lineTool, {200, 20}, {200, 40}));
  // This shape lies far below the path of the drag at y 30 and must survive it.
  fixture.board.apply(boardFixture::received(0, 9, rectangleTool, {20, 200}, {40, 220}));
  fixture.choices.currentTool = eraseTool;
  fixture.board.press({5, 100});  // on nothing
  EXPECT_TRUE(fixture.outlet.sent.empty());
  // Steps of 5 pixels cannot jump over the vertical line at x 200, which is hit from x 195 to 204.
  for (int32_t x = 5; x <= 260; x += 5) fixture.board.drag({x, 30});
  fixture.board.release({260, 30}, 0);

  ASSERT_EQ(fixture.outlet.sent.size(), 3u);
  // An erase command names the maker and id of the erased shape, not those of the board that
  // erases. Shapes made by client 0 and by client 1 go alike, in the order in which the pointer
  // meets them.
  const std::pair<int32_t, int32_t> erased[] = {{0, 7}, {0, 8}, {1, 0}};
  for (size_t index = 0; index < 3; ++index) {
    const shape& command = fixture.outlet.sent[index];
    EXPECT_EQ(command.getTool(), eraseTool);
    EXPECT_EQ(command.getClient(), erased[index].first);
    EXPECT_EQ(command.getId(), erased[index].second);
    EXPECT_EQ(command.getFrom(), (shapePoint{0, 0}));
    EXPECT_EQ(command.getTo(), (shapePoint{0, 0}));
    EXPECT_EQ(command.getColor(), 0);
  }
  ASSERT_EQ(fixture.board.objects().size(), 1);
  EXPECT_EQ(fixture.board.objects().at(0).getId(), 9);
  EXPECT_EQ(fixture.board.hilitedShape(), nullptr);

  // A press on a shape erases it at once, before any drag or release.
  fixture.board.press({30, 210});
  EXPECT_EQ(fixture.board.objects().size(), 0);
  EXPECT_EQ(fixture.outlet.sent.size(), 4u);
}

TEST(WhiteboardGestures, MoveToolMovesTheHighlightedShapeAndSendsItsNewCorners) {
  boardFixture fixture;
  // The to corner is one past the largest vertex, 30 + 1, as in the polygons the board sends
  // itself.
  shape polygon = boardFixture::received(0, 3, polygonTool, {10, 10}, {31, 31});
  polygon.setNumPolyPoints(3);
  polygon.setPolyPoint({10, 10}, 0);
  polygon.setPolyPoint({30, 10}, 1);
  polygon.setPolyPoint({20, 30}, 2);
  fixture.board.apply(polygon);
  fixture.choices.currentTool = moveTool;
  // Hovering picks the shape to be moved; the press that follows takes hold of it.
  fixture.board.pointerMoved({20, 20});
  ASSERT_NE(fixture.board.hilitedShape(), nullptr);
  fixture.board.press({20, 20});
  fixture.board.drag({25, 22});
  fixture.board.drag({30, 25});
  fixture.board.release({30, 25}, 0);
  // Two drags make one message, sent with the final corners. The pointer went from {20, 20} to
  // {30, 25}, so everything shifts by 10 and 5: the to corner goes from {31, 31} to {41, 36} and
  // the last vertex from {20, 30} to {30, 35}.
  ASSERT_EQ(fixture.outlet.sent.size(), 1u);
  const shape& command = fixture.outlet.sent[0];
  EXPECT_EQ(command.getTool(), moveTool);
  EXPECT_EQ(command.getClient(), 0);
  EXPECT_EQ(command.getId(), 3);
  EXPECT_EQ(command.getFrom(), (shapePoint{20, 15}));
  EXPECT_EQ(command.getTo(), (shapePoint{41, 36}));
  EXPECT_EQ(fixture.board.objects().at(0).getPolyPoint(2), (shapePoint{30, 35}));
}

TEST(WhiteboardGestures, HighlightBlinksBetweenWhiteAndItsColour) {
  boardFixture fixture;
  whiteboardPalette palette;
  shape red = boardFixture::received(0, 0, rectangleTool, {10, 10}, {20, 20});
  fixture.board.apply(red);
  fixture.choices.currentTool = eraseTool;
  fixture.board.pointerMoved({15, 15});
  // The canvas keeps only the last colour set, which is that of the single shape on the board.
  auto colourDrawn = [&] {
    recordingCanvas canvas;
    fixture.board.paint(canvas, palette);
    return canvas.colour;
  };
  EXPECT_EQ(colourDrawn(), 0xff0000u);
  fixture.board.blink(1000);
  EXPECT_EQ(colourDrawn(), blinkColour);
  fixture.board.blink(1100);  // too soon
  EXPECT_EQ(colourDrawn(), blinkColour);
  // Exactly 250 ms after the last change is enough to switch back. The refused call at 1100 did
  // not restart the wait, or this one would come too soon as well.
  fixture.board.blink(1250);
  EXPECT_EQ(colourDrawn(), 0xff0000u);
  fixture.board.pointerMoved({300, 200});
  EXPECT_EQ(fixture.board.hilitedShape(), nullptr);
}

TEST(WhiteboardReceived, EraseAndMoveApplyToTheTwinAddedLast) {
  struct twinCase {
    int32_t tool;
    shapePoint from, to;
  };
  const twinCase cases[] = {{eraseTool, {0, 0}, {0, 0}}, {moveTool, {300, 100}, {330, 140}}};
  for (const twinCase& test : cases) {
    boardFixture fixture;
    fixture.board.apply(boardFixture::received(1, 5, rectangleTool, {10, 10}, {40, 40}));
    fixture.board.apply(boardFixture::received(1, 5, ovalTool, {100, 10}, {140, 40}));
    // Throws away the damage left by adding the two shapes, so that what is found below comes from
    // the erase or move alone.
    fixture.board.takeDamage();
    EXPECT_TRUE(fixture.board.apply(boardFixture::received(1, 5, test.tool, test.from, test.to)));
    EXPECT_FALSE(fixture.board.takeDamage().empty());
    if (test.tool == eraseTool) {
      ASSERT_EQ(fixture.board.objects().size(), 1);
      EXPECT_EQ(fixture.board.objects().at(0).getTool(), rectangleTool);
    } else {
      ASSERT_EQ(fixture.board.objects().size(), 2);
      EXPECT_EQ(fixture.board.objects().at(0).getFrom(), (shapePoint{10, 10}));
      EXPECT_EQ(fixture.board.objects().at(1).getFrom(), (shapePoint{300, 100}));
      EXPECT_EQ(fixture.board.objects().at(1).getTo(), (shapePoint{330, 140}));
    }
    // Unknown names and unknown tools change nothing.
    EXPECT_FALSE(fixture.board.apply(boardFixture::received(1, 6, test.tool, {}, {})));
    // A shape named 1, 5 is still on the board in both cases, so these are refused for their tool
    // and not for their name.
    EXPECT_FALSE(fixture.board.apply(boardFixture::received(1, 5, 17, {}, {})));
    EXPECT_FALSE(fixture.board.apply(boardFixture::received(1, 5, -3, {}, {})));
    EXPECT_TRUE(fixture.outlet.sent.empty()) << "applying sends nothing back";
  }
}

TEST(WhiteboardReceived, ClearEmptiesTheBoardButKeepsCountingIds) {
  boardFixture fixture;
  // A pen click without a drag makes no shape and uses up no id, so the line click below gets id
  // 0.
  fixture.click({1, 1}, 0);
  fixture.choices.currentTool = lineTool;
  fixture.click({1, 1}, 0);
  // A shape from the other side does not advance the local counter either, so the next local id is
  // 1. Starting again at 0 after the clear would give out a name already used.
  fixture.board.apply(boardFixture::received(0, 0, lineTool, {1, 1}, {5, 5}));
  fixture.board.clear();
  EXPECT_EQ(fixture.board.objects().size(), 0);
  fixture.click({2, 2}, 0);
  EXPECT_EQ(fixture.outlet.sent.back().getId(), 1) << "ids stay unique for this maker";
}

}  // namespace
}  // namespace pendrel
