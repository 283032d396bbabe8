/*
 * Writes and parses the head in front of a tile's data, field by field in one order that both
 * directions must keep in step. The byte after the scale selects the form: the marker there
 * announces the longer one, while another value is itself the depth.
 */
#include "screen/tile_format.h"

#include <cstring>

#include "foundation/packing.h"

// Tile fields are unsigned; the reader hands out signed values.

namespace pendrel {

int32_t effectiveCompressionLevel(bool extended, int32_t requestedLevel) {
  if (!extended) return levelBlock;
  if (requestedLevel == levelStored || requestedLevel == levelBlock || requestedLevel == levelRle) {
    return requestedLevel;
  }
  return levelBlock;
}

// The buffer's size is not checked here. Four shorts, the scale and the depth make 10 bytes; the
// marker form makes 14, which is maxTileHeaderLength.
int32_t writeTileHeader(uint8_t* buffer, const tileHeader& header) {
  int32_t position = 0;
  stuffShort(buffer, &position, header.x);
  stuffShort(buffer, &position, header.y);
  stuffShort(buffer, &position, header.width);
  stuffShort(buffer, &position, header.height);
  stuffChar(buffer, &position, header.scale);
  if (header.extended) {
    stuffChar(buffer, &position, extendedTileMarker);
    stuffChar(buffer, &position, header.depth);
    stuffChar(buffer, &position, header.level);
    stuffChar(buffer, &position, 1);
    stuffChar(buffer, &position, 0);
  } else {
    stuffChar(buffer, &position, header.depth);
  }
  return position;
}

bool readTileHeader(byteReader& reader, tileHeader* header) {
  header->x = reader.readShort() & 0xFFFF;
  header->y = reader.readShort() & 0xFFFF;
  header->width = reader.readShort() & 0xFFFF;
  header->height = reader.readShort() & 0xFFFF;
  header->scale = reader.readChar() & 0xFF;
  // Unmasked, a byte of 200 read as a signed char would be -56 and miss the marker.
  const int32_t marker = reader.readChar() & 0xFF;
  header->extended = marker == extendedTileMarker;
  if (header->extended) {
    header->depth = reader.readChar() & 0xFF;
    header->level = reader.readChar() & 0xFF;
    reader.readChar();  // always 1
    reader.readChar();  // always 0
  } else {
    header->depth = marker;
    header->level = levelBlock;
  }
  // Tested once at the end, so the fields are already overwritten when this is false.
  return reader.ok();
}

int32_t encodeResetTile(uint8_t* message, int32_t capacity) {
  if (capacity < resetTileLength) return -1;
  std::memset(message, 0, resetTileLength);
  return resetTileLength;
}

}  // namespace pendrel
