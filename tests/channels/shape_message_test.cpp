// The shape message: its layout, and the bounds on what a peer may send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/shape_message.h"
#include "foundation/packing.h"

namespace pendrel {
namespace {

// Two longs and seven shorts make the 22 bytes of a header. The shorts are tool, line, color, then
// the two coordinates of the from point and of the to point. The vector gets its full size first
// because the stuff functions write through a raw pointer and cannot grow it.
std::vector<uint8_t> header(int32_t tool, int32_t client = 1, int32_t id = 2) {
  std::vector<uint8_t> message(shapeHeaderLength);
  int32_t offset = 0;
  stuffLong(message.data(), &offset, client);
  stuffLong(message.data(), &offset, id);
  for (int32_t value : {tool, 0, 3, 10, 20, 50, 60}) stuffShort(message.data(), &offset, value);
  return message;
}

// Writes the high byte first, as the message layout does. A negative value keeps its low 16 bits,
// so -1 becomes 0xff 0xff.
void appendShort(std::vector<uint8_t>& message, int32_t value) {
  message.push_back(uint8_t(value >> 8));
  message.push_back(uint8_t(value));
}

// The id 258 is 0x0102 and so shows the byte order, and the coordinate -2 shows how a negative
// short is written. The text adds its two letters and a closing zero to the header, 25 bytes in
// all.
TEST(ShapeMessage, LayoutOfAShapeAndTheCommands) {
  shape text;
  text.setClient(1);
  text.setId(258);
  text.setTool(textTool);
  text.setColor(5);
  text.setFrom({-2, 3});
  text.setTo({40, 15});
  text.setText("hi");
  uint8_t message[shapeMessageCapacity];
  const int32_t length = packShape(message, text);
  const std::vector<uint8_t> expected = {0, 0, 0, 1, 0, 0, 1, 2, 0, 16, 0, 0, 0, 5, 0xff, 0xfe,
                                         0, 3, 0, 40, 0, 15, 'h', 'i', 0};
  EXPECT_EQ(std::vector<uint8_t>(message, message + length), expected);

  // The buffer still holds the text shape, so the zeros expected after the tool also prove that
  // the erase command overwrites every header field.
  EXPECT_EQ(packEraseCommand(message, 1, 7), shapeHeaderLength);
  EXPECT_EQ(std::vector<uint8_t>(message, message + 22),
            (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(packMoveCommand(message, text), shapeHeaderLength) << "a move command carries no text";
  shape move;
  ASSERT_EQ(readShape(message, shapeHeaderLength, move), shapeReadResult::ok);
  EXPECT_EQ(move.getTool(), moveTool);
  EXPECT_EQ(move.getColor(), 5);
  EXPECT_EQ(move.getFrom(), (shapePoint{-2, 3}));
}

// The values include a negative coordinate near the limit of 16 bits, a text with two-byte
// characters and a polygon with a negative vertex, so sign or byte handling that works only for
// plain values would fail here.
TEST(ShapeMessage, RoundTripOfEveryTool) {
  for (int32_t tool = 0; tool < numberOfTools; ++tool) {
    shape sent;
    sent.setClient(0);
    sent.setId(99);
    sent.setTool(tool);
    sent.setLine(1);
    sent.setColor(27);
    sent.setFrom({485, 300});
    sent.setTo({0, -30000});
    if (tool == textTool) sent.setText("Grüße");
    if (isPolygonTool(tool)) {
      // The number of points is set first, then each point by its index from 0 to 2.
      sent.setNumPolyPoints(3);
      sent.setPolyPoint({1, 2}, 0);
      sent.setPolyPoint({3, 4}, 1);
      sent.setPolyPoint({-5, 6}, 2);
    }
    uint8_t message[shapeMessageCapacity];
    shape read;
    // packShape runs as an argument, so the message is filled before readShape looks at it.
    ASSERT_EQ(readShape(message, packShape(message, sent), read), shapeReadResult::ok) << tool;
    EXPECT_EQ(read.getTool(), tool);
    EXPECT_EQ(read.getId(), 99);
    EXPECT_EQ(read.getColor(), 27);
    EXPECT_EQ(read.getLine(), 1);
    EXPECT_EQ(read.getTo(), (shapePoint{0, -30000}));
    EXPECT_STREQ(read.getText(), sent.getText());
    EXPECT_EQ(read.polyPoints(), sent.polyPoints());
  }
}

// What a peer may send, and what the reader makes of it.
TEST(ShapeMessage, ReaderBounds) {
  // One message and what reading it must give. The vertex count and text length are compared only
  // when the result is ok.
  struct readCase {
    const char* name;
    std::vector<uint8_t> message;
    shapeReadResult result;
    int32_t vertices;
    size_t textLength;
  };
  std::vector<readCase> cases;
  cases.push_back({"header only", header(rectangleTool), shapeReadResult::ok, 0, 0});
  {
    auto message = header(rectangleTool);
    message.pop_back();
    cases.push_back({"one byte short", message, shapeReadResult::tooShort, 0, 0});
  }
  cases.push_back({"empty", {}, shapeReadResult::tooShort, 0, 0});
  {
    auto message = header(rectangleTool);
    message.resize(shapeMessageCapacity + 1);
    cases.push_back({"longer than a slot", message, shapeReadResult::tooLong, 0, 0});
  }
  {
    auto message = header(rectangleTool);
    message.resize(shapeMessageCapacity);
    cases.push_back({"exactly a slot, extra bytes ignored", message, shapeReadResult::ok, 0, 0});
  }
  {
    // The header, a two-byte count and three vertices of 4 bytes make 36 bytes. Dropping the last
    // byte leaves 11 where the count needs 12, and the reader refuses the whole shape instead of
    // keeping two vertices.
    auto message = header(polygonTool);
    appendShort(message, 3);
    for (int32_t value : {1, 2, 3, 4, 5, 6}) appendShort(message, value);
    cases.push_back({"polygon", message, shapeReadResult::ok, 3, 0});
    message.pop_back();
    cases.push_back({"vertex count longer than the message", message, shapeReadResult::badVertexCount, 0, 0});
  }
  {
    auto message = header(polygonTool);
    appendShort(message, 1001);
    message.resize(shapeMessageCapacity);
    cases.push_back({"more than 1000 vertices", message, shapeReadResult::badVertexCount, 0, 0});
  }
  {
    auto message = header(filledPolygonTool);
    appendShort(message, -1);
    cases.push_back({"negative vertex count", message, shapeReadResult::badVertexCount, 0, 0});
  }
  {
    // Only one byte of the count is there, so this is a short message and not a bad count.
    auto message = header(filledPolygonTool);
    message.push_back(0);
    cases.push_back({"half a vertex count", message, shapeReadResult::tooShort, 0, 0});
  }
  {
    auto message = header(rectangleTool);
    appendShort(message, 30000);  // only polygons read a count
    cases.push_back({"count on a rectangle is ignored", message, shapeReadResult::ok, 0, 0});
  }
  {
    // 300 characters are cut to 255, but the closing zero must still be in the message. Without it
    // the text is refused, even though the part that would be kept is complete.
    auto message = header(textTool);
    message.insert(message.end(), 300, 'a');
    message.push_back(0);
    cases.push_back({"text of 300 characters is cut", message, shapeReadResult::ok, 0, 255});
    message.pop_back();
    cases.push_back({"text without its end", message, shapeReadResult::tooShort, 0, 0});
  }
  {
    // 254 letters and the two bytes of the last character are 256 bytes. A cut at 255 would leave
    // 0xc3 alone, so the whole character goes and 254 bytes remain.
    auto message = header(textTool);
    message.insert(message.end(), 254, 'a');
    for (uint8_t byte : {0xc3, 0xbc, 0}) message.push_back(byte);  // "ü" across the limit
    cases.push_back({"a cut never splits a character", message, shapeReadResult::ok, 0, 254});
  }
  // A bare header is accepted as having no text, unlike a text that starts and does not end.
  cases.push_back({"text shape without text", header(textTool), shapeReadResult::ok, 0, 0});

  for (const readCase& test : cases) {
    shape read;
    EXPECT_EQ(readShape(test.message.data(), int32_t(test.message.size()), read), test.result) << test.name;
    if (test.result != shapeReadResult::ok) continue;
    EXPECT_EQ(read.getNumPolyPoints(), test.vertices) << test.name;
    EXPECT_EQ(read.hasText() ? std::string(read.getText()).size() : 0u, test.textLength) << test.name;
  }
}

// The shape holds more vertices than a message carries. Packing must lower the count it writes
// along with the vertices, because the reader refuses a count that its message cannot back up.
TEST(ShapeMessage, PackingNeverOutgrowsASlot) {
  shape polygon;
  polygon.setTool(polygonTool);
  polygon.setNumPolyPoints(maximumPolyPoints);
  uint8_t message[shapeMessageCapacity];
  const int32_t length = packShape(message, polygon);
  EXPECT_LE(length, int32_t(shapeMessageCapacity));
  shape read;
  ASSERT_EQ(readShape(message, length, read), shapeReadResult::ok);
  EXPECT_EQ(read.getNumPolyPoints(), maximumSentVertices);
}

}  // namespace
}  // namespace pendrel
