#pragma once
// The shape message: one whiteboard shape, move or erase command, as both the session's
// shape channel and the chat rooms' shape record carry it (no type byte):
//   long client, long id, short tool, short line, short color, short from x, from y, to x, to y,
//   then for a text shape its string, for a polygon a short vertex count and the vertices.
//
// A receiver keeps each message in a slot of shapeMessageCapacity bytes, so nothing longer is
// ever made or read here: a polygon is sent with at most maximumSentVertices vertices, a
// text with at most shapeTextLimit characters. The reader refuses a message that is longer
// than a slot, a vertex count above maximumPolyPoints or beyond the message's end, and a
// text that is not terminated inside the message; a longer text is cut to shapeTextLimit.

#include <cstdint>

#include "channels/shape.h"
#include "foundation/byte_reader.h"

namespace pendrel {

enum : int32_t {
  shapeMessageCapacity = 2000,   // one slot of a receiver's incoming buffer
  shapeHeaderLength = 22,        // the fields every message has
  maximumPolyPoints = 1000,      // vertices of a polygon under construction
  shapeTextLimit = 255,          // characters of a text shape
  // The most vertices that fit a slot after the header and the count.
  maximumSentVertices = (shapeMessageCapacity - shapeHeaderLength - 2) / 4,
};

// Writes the message for `item` into out (shapeMessageCapacity bytes) and returns its
// length. A longer text or vertex list than a slot holds is cut.
int32_t packShape(uint8_t* out, const shape& item);

// The move command for `item` (its client, id, line, color and corners) and the erase
// command (client and id; line, color and corners 0).
int32_t packMoveCommand(uint8_t* out, const shape& item);
int32_t packEraseCommand(uint8_t* out, int32_t client, int32_t id);

enum class shapeReadResult {
  ok,
  tooLong,           // longer than a slot
  tooShort,          // a field runs past the end
  badVertexCount,    // negative, above maximumPolyPoints, or more than the message holds
};

// Reads a whole message into `item` (which starts empty). Only a text shape reads its text
// and only a polygon its vertices; other bytes after the header are ignored.
shapeReadResult readShape(const uint8_t* data, int32_t length, shape& item);

}  // namespace pendrel
