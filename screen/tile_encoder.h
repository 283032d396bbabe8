#pragma once
// Builds tile messages for the display channel into a caller's buffer.
//
// Depths 8 and 16: the head, five shorts (change stream bytes, pixel stream bytes, changed
// pixel bytes, packed change stream bytes, packed pixel stream bytes) and the two streams,
// stored (level 0) or each packed by the block codec (level 1) or the RLE codec (level 2).
// Depth 24: the head, the shorts 0 1 0 0 0 and three planes R, G, B of new XOR old, stored
// (level 0) or each as a short length and the plane packed (level 1 block, level 2 RLE).

#include <cstdint>
#include <vector>

#include "screen/tile_format.h"

namespace pendrel {

// Where a tile goes and how it is packed: the section already divided by the scale, and the
// viewer's compression choice (extended false until the viewer has sent one).
struct tilePlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t scale = 1;
  bool extended = false;
  int32_t level = levelBlock;
};

class tileEncoder {
 public:
  // maxPixels: the most pixels one tile holds; the working buffers are sized for it once.
  explicit tileEncoder(int32_t maxPixels);

  // Each returns the message length written to message, -1 when the tile holds more than
  // maxPixels pixels, a field overflows its 16 bits or capacity is too small. At depths 8 and
  // 16 a tile with no changed pixel returns 0 and writes nothing: it is not sent.
  int32_t encodeTile8(const tilePlacement& place, const uint8_t* newPixels, const uint8_t* oldPixels,
                      uint8_t* message, int32_t capacity);
  int32_t encodeTile16(const tilePlacement& place, const uint16_t* newPixels, const uint16_t* oldPixels,
                       uint8_t* message, int32_t capacity);
  int32_t encodeTile24(const tilePlacement& place, const uint32_t* newPixels, const uint32_t* oldPixels,
                       uint8_t* message, int32_t capacity);

  // A message buffer of this size holds any tile of maxPixels pixels at any depth and level.
  static int32_t messageBound(int32_t maxPixels);

 private:
  int32_t finishStreams(const tilePlacement& place, int32_t depth, int32_t changedBytes,
                        uint8_t* message, int32_t capacity);

  int32_t maxPixels_;
  std::vector<uint8_t> commands_;
  std::vector<uint8_t> changed8_;
  std::vector<uint16_t> changed16_;
  std::vector<uint8_t> pixelStream_;  // at depth 24 the three planes
  int32_t commandLength_ = 0;
  int32_t pixelStreamLength_ = 0;
};

}  // namespace pendrel
