/*
 * Lets a test drive a whiteboardBoard without a network or a screen and look at what comes out of
 * it. A message the board sends is decoded by readShape in recordingOutlet, so tests compare
 * shapes as the other side would read them; sent, results and lengths grow together, one entry per
 * message. On the drawing side, recordingCanvas turns each drawing call into a drawCall that
 * compares by value. boardFixture joins choices, outlet and board for one client.
 */
#pragma once
// A board whose outgoing messages are read back into shapes, and a canvas that records what
// it was asked to draw.

#include <string>
#include <vector>

#include "channels/shape_drawing.h"
#include "channels/shape_message.h"
#include "channels/whiteboard_board.h"

namespace pendrel::testing {

struct recordingOutlet final : shapeOutlet {
  void sendShape(const uint8_t* message, int32_t length, int32_t tool) override {
    shape read;
    // The shape is stored whatever the result, so look at the same index in results before relying
    // on an entry of sent.
    results.push_back(readShape(message, length, read));
    sent.push_back(read);
    lengths.push_back(length);
  }
  std::vector<shape> sent;
  std::vector<shapeReadResult> results;
  std::vector<int32_t> lengths;
};

struct boardFixture {
  // choices and outlet must stay declared before board: members are constructed in this order, and
  // board is handed both.
  whiteboardChoices choices;
  recordingOutlet outlet;
  whiteboardBoard board{1, choices, outlet};

  // A shape as the other side would send it.
  static shape received(int32_t client, int32_t id, int32_t tool, shapePoint from, shapePoint to) {
    shape item;
    item.setClient(client);
    item.setId(id);
    item.setTool(tool);
    item.setFrom(from);
    item.setTo(to);
    return item;
  }
  void click(shapePoint at, int64_t ms) {
    board.press(at);
    board.release(at, ms);
  }
};

struct drawCall {
  std::string what;
  shapeRect area;
  bool operator==(const drawCall&) const = default;
};

struct recordingCanvas final : boardCanvas {
  void setColour(boardColour value) override { colour = value; }
  void setLineWidth(int32_t) override {}
  void line(shapePoint from, shapePoint to) override { calls.push_back({"line", {from.x, from.y, to.x, to.y}}); }
  void frameRect(const shapeRect& area) override { calls.push_back({"frameRect", area}); }
  void fillRect(const shapeRect& area) override { calls.push_back({"fillRect", area}); }
  void frameRoundRect(const shapeRect& area, int32_t) override { calls.push_back({"frameRoundRect", area}); }
  void fillRoundRect(const shapeRect& area, int32_t) override { calls.push_back({"fillRoundRect", area}); }
  void frameOval(const shapeRect& area) override { calls.push_back({"frameOval", area}); }
  void fillOval(const shapeRect& area) override { calls.push_back({"fillOval", area}); }
  void frameArc(const shapeRect& area, int32_t start, int32_t end) override {
    calls.push_back({"frameArc " + std::to_string(start) + "-" + std::to_string(end), area});
  }
  void fillArc(const shapeRect& area, int32_t start, int32_t end) override {
    calls.push_back({"fillArc " + std::to_string(start) + "-" + std::to_string(end), area});
  }
  // Only the number of vertices is recorded; the area stays all zero.
  void framePolygon(const std::vector<shapePoint>& vertices) override {
    calls.push_back({"framePolygon " + std::to_string(vertices.size()), {}});
  }
  void fillPolygon(const std::vector<shapePoint>& vertices) override {
    calls.push_back({"fillPolygon " + std::to_string(vertices.size()), {}});
  }
  void text(shapePoint at, const std::string& characters) override {
    calls.push_back({"text " + characters, {at.x, at.y, at.x, at.y}});
  }
  // Fixed metrics keep results independent of fonts: "abc" measures 18 by 12.
  shapePoint textSize(const std::string& characters) override { return {int32_t(characters.size()) * 6, 12}; }

  boardColour colour = 0;
  std::vector<drawCall> calls;
};

}  // namespace pendrel::testing
