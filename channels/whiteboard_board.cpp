// The board's gestures, received shapes and painting.

#include "channels/whiteboard_board.h"

#include <algorithm>
#include <climits>

namespace pendrel {

namespace {

// Pointer coordinates of 30001 and more count as 0, as they always have (a pointer dragged
// far to the left once came in as a large unsigned number); the rest are kept in the range
// the message's shorts carry.
shapePoint boardPoint(shapePoint at) {
  // 30000 stays as it is, 30001 becomes 0 and -31000 becomes -30000. Applying it twice changes
  // nothing more, which matters because drag passes an already corrected point on to pointerMoved.
  auto fix = [](int32_t value) { return value >= 30001 ? 0 : std::max(value, -30000); };
  return {fix(at.x), fix(at.y)};
}

// What the outline of a tool looks like while it is being drawn: filled tools show their frame.
int32_t outlineTool(int32_t tool) {
  // Relies on each filled tool being numbered directly after its frame tool; a tool inserted
  // between such a pair would show the wrong outline.
  switch (tool) {
    case filledRectangleTool:
    case filledRoundRectangleTool:
    case filledOvalTool:
    case filledCircleTool:
    case filledArcTool: return tool - 1;
    default: return tool;
  }
}

bool draggedOutline(int32_t tool) { return tool >= lineTool && tool <= filledArcTool; }

}  // namespace

// Only references to choices and outlet are kept, so both must outlive the board.
whiteboardBoard::whiteboardBoard(int32_t client, whiteboardChoices& choices, shapeOutlet& outlet)
    : client_(client), choices_(choices), outlet_(outlet) {
  polygon_.reserve(size_t(maximumPolyPoints));
}

// ---- local gestures

void whiteboardBoard::press(shapePoint at) {
  at = boardPoint(at);
  drawEnable_ = true;
  lastPoint_ = at;
  if (!polygonOpen()) firstPoint_ = at;
  const int32_t tool = choices_.currentTool;
  if (tool == eraseTool) {
    eraseLocally(objects_.findShape(at));
  } else if (draggedOutline(tool)) {
    rubber_ = {true, outlineTool(tool), at, at, {}};
    damage(canonicalRect(at, at));
  }
}

// A drag counts only after a press has set drawEnable_. Finishing a polygon or clearing the board
// resets it, so the rest of that gesture is ignored until the next press.
void whiteboardBoard::drag(shapePoint at) {
  if (!drawEnable_) return;
  at = boardPoint(at);
  const int32_t tool = choices_.currentTool;
  if (tool == moveTool) {
    moveHilited(at);
  } else if (tool == eraseTool) {
    shape* passed = objects_.findShape(at);
    if (passed) {
      // Highlighting first takes the mark off another shape and repaints it; eraseLocally then
      // drops the mark before the shape goes away.
      highlight(passed);
      eraseLocally(passed);
    }
  } else if (tool == penTool) {
    // Each step of the pen is a shape of its own with its own id: dragging from (10,10) through
    // (12,11) to (15,11) sends two strokes, each starting where the one before ended.
    shape stroke;
    stroke.setTool(penTool);
    stroke.setFrom(firstPoint_);
    stroke.setTo(at);
    sendNew(stroke);
    firstPoint_ = at;
  } else if (draggedOutline(tool)) {
    // Both the old and the new outline are marked, or the old one would stay on the screen.
    damage(canonicalRect(rubber_.from, rubber_.to));
    rubber_.to = at;
    damage(canonicalRect(rubber_.from, rubber_.to));
  } else if (isPolygonTool(tool)) {
    pointerMoved(at);
  }
  // Must come last: moveHilited takes its step from the previous value of lastPoint_.
  lastPoint_ = at;
}

void whiteboardBoard::release(shapePoint at, int64_t nowMs) {
  if (!drawEnable_) return;
  at = boardPoint(at);
  const int32_t tool = choices_.currentTool;
  // The drag moved the shape on this board only; the peer gets a single command with the final
  // position.
  if (tool == moveTool && hilited_) {
    uint8_t message[shapeMessageCapacity];
    send(message, packMoveCommand(message, *hilited_), moveTool);
  } else if (tool == textTool) {
    askTextLater_ = true;
    // The answer comes later, and a press in the meantime may change firstPoint_, so the place of
    // the text is saved apart.
    textPoint_ = firstPoint_;
  } else if (isPolygonTool(tool)) {
    addVertex(at, nowMs);
  } else if (draggedOutline(tool)) {
    damage(canonicalRect(rubber_.from, rubber_.to));
    rubber_ = {};
    shape drawn;
    drawn.setTool(tool);
    drawn.setFrom(firstPoint_);
    drawn.setTo(at);
    sendNew(drawn);
  }
  if (tool >= penTool && tool <= filledArcTool) drawEnable_ = false;
}

void whiteboardBoard::pointerMoved(shapePoint at) {
  at = boardPoint(at);
  const int32_t tool = choices_.currentTool;
  if (tool == moveTool || tool == eraseTool) {
    highlight(objects_.findShape(at));
  } else if (polygonOpen() && isPolygonTool(tool)) {
    // rubber_.to is still the previous pointer position here, so this marks the old loose edge
    // before the new one replaces it.
    damage(canonicalRect(polygon_.back(), rubber_.to));
    rubber_.active = true;
    rubber_.tool = tool;
    rubber_.vertices = polygon_;
    rubber_.vertices.push_back(at);
    rubber_.to = at;
    damage(canonicalRect(polygon_.back(), at));
  }
}

void whiteboardBoard::moveHilited(shapePoint at) {
  if (!hilited_) return;
  damage(growRect(hilited_->bounds(), 2));
  // The step is relative: with lastPoint_ at (10,10) and the pointer at (14,9), the shape moves by
  // (4,-1).
  hilited_->moveBy(at.x - lastPoint_.x, at.y - lastPoint_.y);
  damage(growRect(hilited_->bounds(), 2));
}

void whiteboardBoard::highlight(shape* item) {
  // Returning early for the same shape keeps the blink going; otherwise every pointer move would
  // set it back to the shape's own colour. A null item just removes the highlight.
  if (item == hilited_) return;
  if (hilited_) damageShape(*hilited_);
  hilited_ = item;
  hiliteWhite_ = false;
  if (hilited_) damageShape(*hilited_);
}

// The first release makes two vertices, the press point and the release point. After a release at
// 1000 ms, one at 1250 closes the polygon and its own point is not added, while one at 1251 adds a
// vertex.
void whiteboardBoard::addVertex(shapePoint at, int64_t nowMs) {
  if (!polygonOpen()) {
    polygon_ = {firstPoint_, at};
  } else if (nowMs - lastReleaseMs_ <= polygonCloseMs) {
    closePolygon();
    return;
  } else {
    polygon_.push_back(at);
  }
  lastReleaseMs_ = nowMs;
  damage(growRect(canonicalRect(polygon_[polygon_.size() - 2], polygon_.back()), 1));
  rubber_ = {true, choices_.currentTool, at, at, polygon_};
  // The peer keeps each message in a slot of fixed size: a polygon that has as many
  // vertices as one message carries is finished here.
  if (int32_t(polygon_.size()) >= maximumSentVertices) closePolygon();
}

void whiteboardBoard::closePolygon() {
  shape drawn;
  drawn.setTool(choices_.currentTool);
  drawn.setNumPolyPoints(int32_t(polygon_.size()));
  // The extreme start values make the first vertex set both corners. Vertices (10,20), (40,5) and
  // (25,60) give from (10,5) and to (41,61).
  shapePoint least{INT32_MAX, INT32_MAX}, most{INT32_MIN, INT32_MIN};
  for (size_t index = 0; index < polygon_.size(); ++index) {
    const shapePoint vertex = polygon_[index];
    drawn.setPolyPoint(vertex, int32_t(index));
    least = {std::min(least.x, vertex.x), std::min(least.y, vertex.y)};
    most = {std::max(most.x, vertex.x), std::max(most.y, vertex.y)};
  }
  drawn.setFrom(least);
  drawn.setTo({most.x + 1, most.y + 1});
  polygon_.clear();
  damage(growRect(drawn.bounds(), 1));
  rubber_ = {};
  drawEnable_ = false;
  sendNew(drawn);
}

bool whiteboardBoard::takeTextQuestion() {
  const bool ask = askTextLater_;
  askTextLater_ = false;
  return ask;
}

void whiteboardBoard::placeText(const std::string& text, shapePoint size) {
  shape written;
  written.setTool(textTool);
  written.setText(text);
  written.setFrom(textPoint_);
  written.setTo({textPoint_.x + size.x, textPoint_.y + size.y});
  sendNew(written);
}

void whiteboardBoard::blink(int64_t nowMs) {
  // The wait counts from the last switch actually made: after one at 1000 ms, ticks at 1100 and
  // 1200 do nothing and the one at 1300 switches.
  if (!hilited_ || nowMs - lastBlinkMs_ < blinkMs) return;
  lastBlinkMs_ = nowMs;
  hiliteWhite_ = !hiliteWhite_;
  damageShape(*hilited_);
}

// ---- sending

void whiteboardBoard::sendNew(shape& item) {
  item.setClient(client_);
  // The maker number and this id together name the shape in later move and erase commands. clear()
  // does not reset the counter, so this board does not start its numbering again.
  item.setId(currentShapeID_++);
  item.setLine(choices_.currentLine);
  item.setColor(choices_.currentColor);
  uint8_t message[shapeMessageCapacity];
  const int32_t length = packShape(message, item);
  // What is kept is what was sent, so both boards hold the same shape.
  shape kept;
  readShape(message, length, kept);
  damageShape(objects_.add(kept));
  send(message, length, item.getTool());
}

void whiteboardBoard::send(const uint8_t* message, int32_t length, int32_t tool) {
  outlet_.sendShape(message, length, tool);
}

void whiteboardBoard::eraseLocally(shape* item) {
  if (!item) return;
  uint8_t message[shapeMessageCapacity];
  // The command is packed while the item still exists, since remove() at the end takes it off the
  // list. A null item, from a click on empty board, has already returned.
  send(message, packEraseCommand(message, item->getClient(), item->getId()), eraseTool);
  damage(growRect(item->bounds(), 2 + item->getLine()));
  if (hilited_ == item) hilited_ = nullptr;
  objects_.remove(item);
}

// ---- received shapes

bool whiteboardBoard::apply(const shape& received) {
  const int32_t tool = received.getTool();
  if (isDrawingTool(tool)) {
    damageShape(objects_.add(received));
    return true;
  }
  // Move and erase carry no shape of their own, only the name of one; a name that is not on this
  // board changes nothing.
  shape* named = objects_.findLast(received.getClient(), received.getId());
  if (!named || (tool != moveTool && tool != eraseTool)) return false;
  if (tool == eraseTool) {
    damage(growRect(named->bounds(), 2 + named->getLine()));
    if (hilited_ == named) hilited_ = nullptr;
    objects_.remove(named);
    return true;
  }
  damageShape(*named);
  const shapePoint oldFrom = named->getFrom();
  const shapePoint newFrom = received.getFrom();
  // A polygon's vertices follow its from corner.
  named->moveBy(newFrom.x - oldFrom.x, newFrom.y - oldFrom.y);
  // The message's to corner is final and replaces whatever the shift left there. With from going
  // from (10,10) to (30,5), the shift is (20,-5).
  named->setTo(received.getTo());
  damageShape(*named);
  return true;
}

shapeReadResult whiteboardBoard::applyMessage(const uint8_t* data, int32_t length) {
  shape received;
  const shapeReadResult result = readShape(data, length, received);
  // The result of apply is not passed on: a move for an unknown shape reads correctly and still
  // returns ok, so the caller counts it as applied.
  if (result == shapeReadResult::ok) apply(received);
  return result;
}

void whiteboardBoard::removeQuietly(int32_t client, int32_t id) {
  shape* named = objects_.findLast(client, id);
  if (!named) return;
  // paint and blink use hilited_, so it must not outlive the shape it points to.
  if (hilited_ == named) hilited_ = nullptr;
  objects_.remove(named);
}

void whiteboardBoard::clear() {
  objects_.clear();
  hilited_ = nullptr;
  polygon_.clear();
  rubber_ = {};
  drawEnable_ = false;
  askTextLater_ = false;
  damage({0, 0, boardWidth, boardHeight});
}

// ---- painting

void whiteboardBoard::damage(const shapeRect& area) { damage_ = unionRect(damage_, area); }

void whiteboardBoard::damageShape(const shape& item) {
  // Text reaches past its corners by the font's overhang; the pen by its width.
  const int32_t margin = 2 + item.getLine() + (item.getTool() == textTool ? 4 : 0);
  // With a line of 0 the margin is 2, or 6 for text.
  damage(growRect(drawnRect(item), margin));
}

shapeRect whiteboardBoard::takeDamage() {
  const shapeRect area = damage_;
  damage_ = {};
  return area;
}

void whiteboardBoard::paint(boardCanvas& canvas, const whiteboardPalette& palette) const {
  canvas.setColour(canvasColor);
  canvas.fillRect({0, 0, boardWidth, boardHeight});
  // Everything is painted again from the background up, in list order, so later shapes cover
  // earlier ones and the outline in progress lies on top.
  for (const auto& item : objects_) {
    const bool white = item.get() == hilited_ && hiliteWhite_;
    drawShape(*item, canvas, white ? blinkColour : palette.colour(item->getColor()));
  }
  if (!rubber_.active) return;
  const boardColour colour = palette.colour(choices_.currentColor);
  if (isPolygonTool(rubber_.tool)) {
    canvas.setColour(colour);
    canvas.setLineWidth(choices_.currentLine);
    // Starts at 1 because each edge joins a vertex to the one before. No edge is drawn back to the
    // first vertex while the polygon is open.
    for (size_t index = 1; index < rubber_.vertices.size(); ++index)
      canvas.line(rubber_.vertices[index - 1], rubber_.vertices[index]);
    return;
  }
  shape outline;
  outline.setTool(rubber_.tool);
  outline.setLine(choices_.currentLine);
  outline.setFrom(rubber_.from);
  outline.setTo(rubber_.to);
  drawShape(outline, canvas, colour);
}

}  // namespace pendrel
