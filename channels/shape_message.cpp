// Packing and reading the shape message.

#include "channels/shape_message.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "channels/text_limit.h"
#include "foundation/packing.h"

namespace pendrel {

namespace {

// Lays out the 22 bytes every message starts with, two longs and seven shorts. readShape takes the
// fields in this same order, so a change of order or width here must be matched there and in
// shapeHeaderLength.
void packHeader(uint8_t* out, int32_t* offset, int32_t client, int32_t id, int32_t tool, int32_t line,
                int32_t color, shapePoint from, shapePoint to) {
  stuffLong(out, offset, client);
  stuffLong(out, offset, id);
  stuffShort(out, offset, tool);
  stuffShort(out, offset, line);
  stuffShort(out, offset, color);
  stuffShort(out, offset, from.x);
  stuffShort(out, offset, from.y);
  stuffShort(out, offset, to.x);
  stuffShort(out, offset, to.y);
}

std::string sentText(const shape& item) { return limitedText(item.getText(), size_t(shapeTextLimit)); }

}  // namespace

int32_t packShape(uint8_t* out, const shape& item) {
  int32_t offset = 0;
  packHeader(out, &offset, item.getClient(), item.getId(), item.getTool(), item.getLine(), item.getColor(),
             item.getFrom(), item.getTo());
  if (item.hasText()) stuffString(out, &offset, sentText(item).c_str());
  // The 2 is the vertex count itself, and a vertex takes 4 bytes. After a bare header room is
  // (2000 - 22 - 2) / 4 = 494, equal to maximumSentVertices; a text already written lowers it.
  const int32_t room = (shapeMessageCapacity - offset - 2) / 4;
  const int32_t count = std::min({item.getNumPolyPoints(), room, int32_t(maximumSentVertices)});
  // Without vertices the count is left out too; readShape accepts a polygon that ends after its
  // header.
  if (count > 0) {
    stuffShort(out, &offset, count);
    for (int32_t index = 0; index < count; ++index) {
      stuffShort(out, &offset, item.getPolyPoint(index).x);
      stuffShort(out, &offset, item.getPolyPoint(index).y);
    }
  }
  return offset;
}

// The tool field carries moveTool in place of the shape's own tool, and neither text nor vertices
// follow.
int32_t packMoveCommand(uint8_t* out, const shape& item) {
  int32_t offset = 0;
  packHeader(out, &offset, item.getClient(), item.getId(), moveTool, item.getLine(), item.getColor(), item.getFrom(),
             item.getTo());
  return offset;
}

int32_t packEraseCommand(uint8_t* out, int32_t client, int32_t id) {
  int32_t offset = 0;
  packHeader(out, &offset, client, id, eraseTool, 0, 0, {}, {});
  return offset;
}

// Fills item while reading, so after tooShort or badVertexCount it holds only part of the message;
// tooLong leaves it untouched.
shapeReadResult readShape(const uint8_t* data, int32_t length, shape& item) {
  if (length > shapeMessageCapacity) return shapeReadResult::tooLong;
  byteReader reader(data, length);
  item.setClient(reader.readLong());
  item.setId(reader.readLong());
  item.setTool(reader.readShort());
  item.setLine(reader.readShort());
  item.setColor(reader.readShort());
  const int32_t fromX = reader.readShort();
  const int32_t fromY = reader.readShort();
  const int32_t toX = reader.readShort();
  const int32_t toY = reader.readShort();
  if (!reader.ok()) return shapeReadResult::tooShort;
  item.setFrom({fromX, fromY});
  item.setTo({toX, toY});

  if (item.getTool() == textTool && !reader.atEnd()) {
    const char* text = reader.readStringInPlace();
    if (!reader.ok()) return shapeReadResult::tooShort;
    item.setText(std::string(text, limitedTextLength(text, std::strlen(text), size_t(shapeTextLimit))));
  }
  if (isPolygonTool(item.getTool()) && !reader.atEnd()) {
    const int32_t count = reader.readShort();
    if (!reader.ok()) return shapeReadResult::tooShort;
    // With 10 bytes left a count of 2 passes and 3 is refused. The loop below relies on this test
    // and does not ask ok() again.
    if (count < 0 || count > maximumPolyPoints || count > reader.remaining() / 4)
      return shapeReadResult::badVertexCount;
    item.setNumPolyPoints(count);
    for (int32_t index = 0; index < count; ++index) {
      const int32_t x = reader.readShort();
      const int32_t y = reader.readShort();
      item.setPolyPoint({x, y}, index);
    }
  }
  return shapeReadResult::ok;
}

}  // namespace pendrel
