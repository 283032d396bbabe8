#pragma once
// The head of a tile message on the display channel: x, y, width, height (shorts, already
// divided by the scale), the scale (char), then either the depth (short form) or the marker
// 200, the depth, the compression level, 1 and 0 (extended form, once the viewer has sent its
// compression choice). Ten zero bytes make the reset tile that starts the viewer's picture
// afresh.

#include <cstdint>

#include "foundation/byte_reader.h"

namespace pendrel {

constexpr int32_t extendedTileMarker = 200;
constexpr int32_t resetTileLength = 10;
constexpr int32_t maxTileHeaderLength = 8 + 1 + 5;

enum compressionLevel : int32_t { levelStored = 0, levelBlock = 1, levelRle = 2 };

struct tileHeader {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t scale = 1;
  int32_t depth = 8;
  bool extended = false;
  int32_t level = levelBlock;
};

// The level a tile is packed with. The short form always means the block codec; a level the
// tile format has no packing for (anything but 0, 1 and 2) falls back to the block codec, so
// the viewer always gets a tile it can unpack.
int32_t effectiveCompressionLevel(bool extended, int32_t requestedLevel);

// Writes the head at buffer and returns its length (9 or 13 bytes).
int32_t writeTileHeader(uint8_t* buffer, const tileHeader& header);
// Reads a head; false on a short message. A reset tile reads as all fields 0.
bool readTileHeader(byteReader& reader, tileHeader* header);

// Writes the ten zero bytes of the reset tile; returns resetTileLength, or -1 when capacity is smaller.
int32_t encodeResetTile(uint8_t* message, int32_t capacity);

}  // namespace pendrel
