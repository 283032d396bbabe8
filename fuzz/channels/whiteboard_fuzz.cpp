// The whiteboard's readers and what it does with what they read: shape messages through the
// shape channel's buffer and straight into the board, chat messages through the queue, and
// the painting of whatever ended up on the board.
//
// Input: records of [selector][length][bytes]; the selector's low two bits pick the shape
// handler, the chat handler, the board's reader or a driver tick, its high bit a two-byte
// length.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "channels/shape_drawing.h"
#include "channels/varer_orud.h"

namespace {

struct quietLink final : pendrel::varerOrudLink {
  void sendTalkChalk(const uint8_t*, int32_t) override {}
  void sendTalkChalkText(const uint8_t*, int32_t) override {}
};

// Touches every coordinate and text it is handed, so the sanitizers see each byte the board
// keeps.
struct touchingCanvas final : pendrel::boardCanvas {
  void setColour(pendrel::boardColour colour) override { sum += colour; }
  void setLineWidth(int32_t width) override { sum += uint32_t(width); }
  void line(pendrel::shapePoint from, pendrel::shapePoint to) override { sum += uint32_t(from.x + to.y); }
  void frameRect(const pendrel::shapeRect& area) override { sum += uint32_t(area.width()); }
  void fillRect(const pendrel::shapeRect& area) override { sum += uint32_t(area.height()); }
  void frameRoundRect(const pendrel::shapeRect& area, int32_t) override { sum += uint32_t(area.left); }
  void fillRoundRect(const pendrel::shapeRect& area, int32_t) override { sum += uint32_t(area.top); }
  void frameOval(const pendrel::shapeRect& area) override { sum += uint32_t(area.right); }
  void fillOval(const pendrel::shapeRect& area) override { sum += uint32_t(area.bottom); }
  void frameArc(const pendrel::shapeRect& area, int32_t, int32_t) override { sum += uint32_t(area.left); }
  void fillArc(const pendrel::shapeRect& area, int32_t, int32_t) override { sum += uint32_t(area.top); }
  void framePolygon(const std::vector<pendrel::shapePoint>& vertices) override {
    for (const auto& vertex : vertices) sum += uint32_t(vertex.x ^ vertex.y);
  }
  void fillPolygon(const std::vector<pendrel::shapePoint>& vertices) override { framePolygon(vertices); }
  void text(pendrel::shapePoint, const std::string& characters) override {
    for (char c : characters) sum += uint8_t(c);
  }
  pendrel::shapePoint textSize(const std::string& characters) override { return {int32_t(characters.size()), 12}; }
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLink link;
  pendrel::whiteboardChoices choices;
  pendrel::varerOrud whiteboard(1, choices, link);
  pendrel::whiteboardPalette palette;
  int64_t now = 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t selector = data[at++];
    size_t length = 0;
    if (selector & 0x80) {
      if (size - at < 2) break;
      length = (size_t(data[at]) << 8) | data[at + 1];
      at += 2;
    } else {
      if (size - at < 1) break;
      length = data[at++];
    }
    if (length > size - at) length = size - at;
    // A copy of exactly the message, so a read past its end is caught.
    std::unique_ptr<uint8_t[]> message(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(message.get(), data + at, length);
    at += length;
    switch (selector & 3) {
      case 0: whiteboard.drawCallBack(message.get(), int32_t(length)); break;
      case 1: whiteboard.textCTCallBack(message.get(), int32_t(length)); break;
      case 2: whiteboard.board().applyMessage(message.get(), int32_t(length)); break;
      default:
        now += 100;
        whiteboard.varerOrudPeriodic(now);
        whiteboard.takeTexts();
        break;
    }
  }
  whiteboard.varerOrudPeriodic(now + 300);
  touchingCanvas canvas;
  whiteboard.board().paint(canvas, palette);
  return canvas.sum == 0xdeadbeef ? 1 : 0;
}
