/*
 * Checks a tile message and applies it to a picture. applyTile() reads the header, handles the
 * reset tile itself and passes depth 24 to applyPlanes(), which XORs three colour planes into the
 * picture, and depths 8 and 16 to applyStreams(), which replays a command stream over a list of
 * changed pixels. Both get their data through takeStream(), which unpacks into buffers that the
 * object keeps and reuses for each tile. Either path finishes its checks before the first write,
 * because a half-applied tile could not be taken back.
 */
#include "screen/tile_decoder.h"

#include <cstring>

#include "screen/block_codec.h"
#include "screen/pixel_conversion.h"
#include "screen/pixel_streams.h"
#include "screen/rle_codec.h"

namespace pendrel {

namespace {

// Every stream and plane is bounded by a 16-bit length.
constexpr int32_t streamCapacity = 65535;
// Keeps the pixel counts of a tile far from overflow; real tiles are a section or smaller.
constexpr int64_t maxTilePixels = 1 << 24;

// Depth 24 takes 4 bytes because its pixels are handled as 32-bit words; 0 marks a depth that is
// not supported.
uint32_t bytesForDepth(int32_t depth) {
  switch (depth) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 4;
    default: return 0;
  }
}

// Any level other than levelRle is unpacked as a block, so the caller must have dealt with stored
// data and refused unknown levels before.
int32_t expandStream(int32_t level, const uint8_t* input, int32_t length, uint8_t* output, int32_t capacity) {
  if (level == levelRle) return expand_rle(input, length, output, capacity);
  return expand_block(input, length, output, capacity);
}

// Writes count tile pixels starting at tile pixel index position, wrapping at the tile's width.
template <typename Pixel>
void writeRun(const screenInfo& picture, const tileHeader& header, int32_t position, const Pixel* pixels,
              int32_t count) {
  // For a tile 10 wide, position 27 with count 8 starts at row 2, column 7: 3 pixels go there and
  // the other 5 to the start of row 3.
  int32_t row = position / header.width, col = position % header.width;
  while (count > 0) {
    const int32_t n = count < header.width - col ? count : header.width - col;
    std::memcpy(pixelAddress(picture, header.x + col, header.y + row), pixels, static_cast<size_t>(n) * sizeof(Pixel));
    pixels += n;
    count -= n;
    col = 0;
    row++;
  }
}

// Counts rows from 0, so the picture must have firstRow 0. Bytes between the end of the pixels and
// rowBytes are left alone.
void clearPicture(const screenInfo& picture) {
  for (uint32_t row = 0; row < picture.height; row++) {
    std::memset(pixelAddress(picture, 0, row), 0, static_cast<size_t>(picture.width) * picture.bytesPerPixel);
  }
}

}  // namespace

// The buffers hold the most that a 16-bit length can announce. For 16-bit pixels that is 65534
// bytes, or 32767 values, since an odd size is refused.
tileDecoder::tileDecoder()
    : commands_(streamCapacity),
      pixelStream_(streamCapacity),
      pixels8_(streamCapacity),
      pixels16_(streamCapacity / 2) {
  for (std::vector<uint8_t>& plane : planes_) plane.resize(streamCapacity);
}

bool tileDecoder::applyTile(const uint8_t* message, int32_t length, const screenInfo& picture, tileInfo* info) {
  byteReader reader(message, length);
  tileHeader header;
  if (!readTileHeader(reader, &header)) return false;
  // Set before the remaining checks, so info can hold the header of a tile that is then refused.
  info->header = header;
  info->reset = false;
  if (!header.extended && header.x == 0 && header.y == 0 && header.width == 0 && header.height == 0 &&
      header.scale == 0 && header.depth == 0) {
    if (!reader.atEnd()) return false;
    clearPicture(picture);
    info->reset = true;
    return true;
  }
  if (header.level != levelStored && header.level != levelBlock && header.level != levelRle) return false;
  // The test for 0 is needed on its own: a picture with bytesPerPixel 0 would otherwise match an
  // unsupported depth.
  if (bytesForDepth(header.depth) == 0 || bytesForDepth(header.depth) != picture.bytesPerPixel) return false;
  if (!rectInsideSurface(picture, header.x, header.y, header.width, header.height)) return false;
  // Both apply methods multiply width by height in 32 bits, which this bound keeps from
  // overflowing.
  if (static_cast<int64_t>(header.width) * header.height > maxTilePixels) return false;
  if (header.depth == 24) return applyPlanes(reader, header, picture);
  return applyStreams(reader, header, picture);
}

const uint8_t* tileDecoder::takeStream(byteReader& reader, int32_t level, int32_t packedLength,
                                       int32_t expectedLength, uint8_t* scratch) {
  // Stored data has no packed form, so packedLength and scratch are not used here.
  if (level == levelStored) return reader.take(expectedLength);
  const uint8_t* packed = reader.take(packedLength);
  if (packed == nullptr) return nullptr;
  // The length must match exactly, because later steps read expectedLength bytes and a shorter
  // result would leave bytes of an earlier tile in scratch.
  if (expandStream(level, packed, packedLength, scratch, streamCapacity) != expectedLength) return nullptr;
  return scratch;
}

bool tileDecoder::applyStreams(byteReader& reader, const tileHeader& header, const screenInfo& picture) {
  const int32_t commandSize = reader.readShort() & 0xFFFF;
  const int32_t pixelStreamSize = reader.readShort() & 0xFFFF;
  const int32_t pixelsSize = reader.readShort() & 0xFFFF;
  const int32_t commandSizeC = reader.readShort() & 0xFFFF;
  const int32_t pixelStreamSizeC = reader.readShort() & 0xFFFF;
  if (!reader.ok()) return false;
  const uint8_t* commands = takeStream(reader, header.level, commandSizeC, commandSize, commands_.data());
  if (commands == nullptr) return false;
  const uint8_t* pixelStream =
      takeStream(reader, header.level, pixelStreamSizeC, pixelStreamSize, pixelStream_.data());
  if (pixelStream == nullptr || !reader.atEnd()) return false;

  const int32_t pixelCount = header.width * header.height;
  // The commands run twice: once with this empty writer to prove the whole stream valid, then with
  // the real one. Writing in the first run would leave a partly changed picture when a late
  // command is bad.
  auto noWrite = [](int32_t, const auto*, int32_t) {};
  auto write = [&](int32_t position, const auto* pixels, int32_t count) {
    writeRun(picture, header, position, pixels, count);
  };
  if (header.depth == 8) {
    const uint8_t* changed = pixels8_.data();
    if (expandEqualPixels8(pixelStream, pixelStreamSize, pixels8_.data(), pixelsSize) != pixelsSize) return false;
    if (!applyChangeStream(commands, commandSize, pixelCount, changed, pixelsSize, noWrite)) return false;
    return applyChangeStream(commands, commandSize, pixelCount, changed, pixelsSize, write);
  }
  // The size on the wire counts bytes, so 10 means 5 pixels.
  if (pixelsSize % 2 != 0) return false;
  const int32_t changedCount = pixelsSize / 2;
  const uint16_t* changed = pixels16_.data();
  if (expandEqualPixels16(pixelStream, pixelStreamSize, pixels16_.data(), changedCount) != changedCount) return false;
  if (!applyChangeStream(commands, commandSize, pixelCount, changed, changedCount, noWrite)) return false;
  return applyChangeStream(commands, commandSize, pixelCount, changed, changedCount, write);
}

bool tileDecoder::applyPlanes(byteReader& reader, const tileHeader& header, const screenInfo& picture) {
  for (int32_t i = 0; i < 5; i++) reader.readShort();  // 0 1 0 0 0
  if (!reader.ok()) return false;
  const int32_t count = header.width * header.height;
  // Packed planes are unpacked into buffers of streamCapacity bytes. Stored planes do not use
  // them, so a tile of 300 x 300 = 90000 pixels can only come stored.
  if (header.level != levelStored && count > streamCapacity) return false;
  const uint8_t* planes[3];
  for (int32_t channel = 0; channel < 3; channel++) {
    int32_t packedLength = 0;
    if (header.level != levelStored) {
      packedLength = reader.readShort() & 0xFFFF;
      if (!reader.ok()) return false;
    }
    // Each channel needs its own buffer, since the loop below reads all three planes together.
    planes[channel] = takeStream(reader, header.level, packedLength, count, planes_[channel].data());
    if (planes[channel] == nullptr) return false;
  }
  if (!reader.atEnd()) return false;
  for (int32_t row = 0, i = 0; row < header.height; row++) {
    uint8_t* p = pixelAddress(picture, header.x, header.y + row);
    for (int32_t col = 0; col < header.width; col++, i++, p += 4) {
      uint32_t word;
      std::memcpy(&word, p, 4);
      // Plane 0 covers bits 16 to 23, plane 1 bits 8 to 15 and plane 2 the lowest 8; the top byte
      // keeps its value. 0x00102030 with plane bytes 1, 2 and 3 becomes 0x00112233. The result is
      // right only if the picture holds the old pixels the sender compared with, so a tile must be
      // applied exactly once and in order.
      word ^= (static_cast<uint32_t>(planes[0][i]) << 16) | (static_cast<uint32_t>(planes[1][i]) << 8) | planes[2][i];
      std::memcpy(p, &word, 4);
    }
  }
  return true;
}

}  // namespace pendrel
