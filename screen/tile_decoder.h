#pragma once
// The viewer's side of the display channel: applies tile messages to a picture held at the
// sending depth (1 byte per pixel at depth 8, 2 at 16, 4 at 24), in the tile's own scaled
// coordinates. A message that is malformed, inconsistent or does not fit the picture is
// refused and leaves the picture as it was.

#include <cstdint>
#include <vector>

#include "screen/screen_info.h"
#include "screen/tile_format.h"

namespace pendrel {

struct tileInfo {
  bool reset = false;  // the reset tile: the picture was cleared
  tileHeader header;
};

class tileDecoder {
 public:
  tileDecoder();

  bool applyTile(const uint8_t* message, int32_t length, const screenInfo& picture, tileInfo* info);

 private:
  bool applyStreams(byteReader& reader, const tileHeader& header, const screenInfo& picture);
  bool applyPlanes(byteReader& reader, const tileHeader& header, const screenInfo& picture);
  // Takes one stream of the message, unpacked to exactly expectedLength bytes.
  const uint8_t* takeStream(byteReader& reader, int32_t level, int32_t packedLength, int32_t expectedLength,
                            uint8_t* scratch);

  std::vector<uint8_t> commands_;
  std::vector<uint8_t> pixelStream_;
  std::vector<uint8_t> pixels8_;
  std::vector<uint16_t> pixels16_;
  std::vector<uint8_t> planes_[3];
};

}  // namespace pendrel
