// Input: one byte choosing the picture (bits 0-1: 1, 2 or 4 bytes per pixel; bits 2-7 widen
// it), then a display-channel message. The picture's block is exactly its size, so a write
// outside it is caught.
#include <cstdint>
#include <vector>

#include "screen/tile_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pendrel::tileDecoder decoder;
  if (size < 1 || size > 200000) return 0;
  const uint32_t bytesPerPixel[4] = {1, 2, 4, 1};
  pendrel::screenInfo picture;
  picture.bytesPerPixel = bytesPerPixel[data[0] & 3];
  picture.width = 16 + (data[0] >> 2) * 5;
  picture.height = 48;
  picture.rowBytes = picture.width * picture.bytesPerPixel;
  std::vector<uint8_t> block(static_cast<size_t>(picture.rowBytes) * picture.height);
  picture.base = block.data();
  std::vector<uint8_t> message(data + 1, data + size);
  pendrel::tileInfo info;
  decoder.applyTile(message.data(), static_cast<int32_t>(message.size()), picture, &info);
  return 0;
}
