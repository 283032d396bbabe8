/*
 * Builds the tile messages that tileDecoder applies, from new pixels and the old ones they
 * replace. At depths 8 and 16 the changed pixels are gathered with a command stream, squeezed into
 * a pixel stream, and finishStreams() writes header, sizes and both streams. At depth 24 the XOR
 * of new and old is split into three colour planes instead. The encode methods return the message
 * length or -1 when a limit is passed. Working buffers and stream lengths are members that the
 * next call overwrites, so calls on one encoder must not overlap.
 */
#include "screen/tile_encoder.h"

#include <algorithm>
#include <cstring>

#include "foundation/packing.h"
#include "screen/block_codec.h"
#include "screen/pixel_streams.h"
#include "screen/rle_codec.h"

namespace pendrel {

namespace {

// The largest length that a 16-bit field of the message can carry.
constexpr int32_t maxShort = 65535;

// Takes the larger bound of the two codecs, so room measured with it does for either level.
int32_t packBound(int32_t length) { return std::max(compressBlockBound(length), compressRleBound(length)); }

// Writes length bytes at position as the level asks; returns the bytes written or -1.
int32_t packInto(int32_t level, const uint8_t* data, int32_t length, uint8_t* message, int32_t position,
                 int32_t capacity) {
  if (level == levelStored) {
    // Stored data needs only its own length and is not held to maxShort here; finishStreams()
    // checks its streams itself.
    if (length > capacity - position) return -1;
    std::memcpy(message + position, data, static_cast<size_t>(length));
    return length;
  }
  // The compressors are not told the capacity, so the worst case must fit before they start. A
  // tile can therefore be refused although its packed form would have fitted.
  if (length > maxShort || packBound(length) > capacity - position) return -1;
  const int32_t packed = level == levelRle ? compress_rle(data, message + position, length)
                                           : compress_block(data, message + position, length);
  return packed <= maxShort ? packed : -1;
}

// The level in the header can differ from the one in the placement, so the encoders go by
// header.level from here on.
tileHeader headerFor(const tilePlacement& place, int32_t depth) {
  tileHeader header;
  header.x = place.x;
  header.y = place.y;
  header.width = place.width;
  header.height = place.height;
  header.scale = place.scale;
  header.depth = depth;
  header.extended = place.extended;
  header.level = effectiveCompressionLevel(place.extended, place.level);
  return header;
}

// The planes of new XOR old, red, green and blue, count bytes each one after the other.
// Blocks of pixels go through local arrays: a loop of fixed length over them is one the
// compiler vectorizes at every optimisation level (a much shorter one it unrolls first, and
// then it does not).
void splitPlanes(const uint32_t* newPixels, const uint32_t* oldPixels, int32_t count, uint8_t* planes) {
  uint8_t* red = planes;
  uint8_t* green = planes + count;
  uint8_t* blue = planes + 2 * count;
  constexpr int32_t block = 64;
  int32_t i = 0;
  // With 150 pixels, two blocks cover 0 to 127 and the loop at the end does the other 22.
  for (; i + block <= count; i += block) {
    uint8_t r[block], g[block], b[block];
    for (int32_t k = 0; k < block; k++) {
      // Only the low 24 bits reach the planes; a difference in the top byte alone is lost.
      const uint32_t difference = newPixels[i + k] ^ oldPixels[i + k];
      r[k] = static_cast<uint8_t>(difference >> 16);
      g[k] = static_cast<uint8_t>(difference >> 8);
      b[k] = static_cast<uint8_t>(difference);
    }
    std::memcpy(red + i, r, block);
    std::memcpy(green + i, g, block);
    std::memcpy(blue + i, b, block);
  }
  for (; i < count; i++) {
    const uint32_t difference = newPixels[i] ^ oldPixels[i];
    red[i] = static_cast<uint8_t>(difference >> 16);
    green[i] = static_cast<uint8_t>(difference >> 8);
    blue[i] = static_cast<uint8_t>(difference);
  }
}

// The product is taken in 64 bits, since two sides of 65535 would overflow 32. Once this holds,
// callers can multiply width by height in 32 bits.
bool pixelCountFits(const tilePlacement& place, int32_t maxPixels) {
  return place.width >= 0 && place.height >= 0 && place.width <= maxShort && place.height <= maxShort &&
         static_cast<int64_t>(place.width) * place.height <= maxPixels;
}

}  // namespace

// pixelStream_ has two uses, the pixel stream at depths 8 and 16 and the three planes at depth 24,
// so it gets the larger size. For 164 x 164 = 26896 pixels the planes need 80688 bytes.
tileEncoder::tileEncoder(int32_t maxPixels)
    : maxPixels_(maxPixels),
      commands_(static_cast<size_t>(changeStreamBound(maxPixels))),
      changed8_(static_cast<size_t>(maxPixels)),
      changed16_(static_cast<size_t>(maxPixels)),
      pixelStream_(static_cast<size_t>(std::max(pixelStreamBound(maxPixels, 2), 3 * maxPixels))) {}

// The 10 bytes are five 16-bit fields, present in both layouts. After them come either two packed
// streams or three packed planes, each plane with a 2-byte length.
int32_t tileEncoder::messageBound(int32_t maxPixels) {
  const int32_t streams = packBound(changeStreamBound(maxPixels)) + packBound(pixelStreamBound(maxPixels, 2));
  const int32_t planes = 3 * (2 + packBound(maxPixels));
  return maxTileHeaderLength + 10 + std::max(streams, planes);
}

int32_t tileEncoder::encodeTile8(const tilePlacement& place, const uint8_t* newPixels,
                                 const uint8_t* oldPixels, uint8_t* message, int32_t capacity) {
  if (!pixelCountFits(place, maxPixels_)) return -1;
  int32_t changedCount = 0;
  const uint8_t* changed = compactUnchangedPixels8(place.width * place.height, newPixels, oldPixels, commands_.data(),
                                                   changed8_.data(), &commandLength_, &changedCount);
  // Nothing changed: 0 tells the caller that there is no message to send, and the message buffer
  // is untouched.
  if (changedCount == 0) return 0;
  compressEqualPixels8(changed, changedCount, pixelStream_.data(), &pixelStreamLength_);
  // At depth 8 the count of changed pixels is also their size in bytes, which is what
  // finishStreams() expects.
  return finishStreams(place, 8, changedCount, message, capacity);
}

int32_t tileEncoder::encodeTile16(const tilePlacement& place, const uint16_t* newPixels,
                                  const uint16_t* oldPixels, uint8_t* message, int32_t capacity) {
  if (!pixelCountFits(place, maxPixels_)) return -1;
  int32_t changedBytes = 0;
  const uint16_t* changed = compactUnchangedPixels16(place.width * place.height, newPixels, oldPixels,
                                                     commands_.data(), changed16_.data(), &commandLength_, &changedBytes);
  if (changedBytes == 0) return 0;
  compressEqualPixels16(changed, changedBytes, pixelStream_.data(), &pixelStreamLength_);
  return finishStreams(place, 16, changedBytes, message, capacity);
}

int32_t tileEncoder::finishStreams(const tilePlacement& place, int32_t depth, int32_t changedBytes,
                                   uint8_t* message, int32_t capacity) {
  // The sizes before packing also travel as 16-bit fields. At depth 16, 32767 changed pixels make
  // 65534 bytes and fit, while 32768 make 65536 and are refused.
  if (commandLength_ > maxShort || pixelStreamLength_ > maxShort || changedBytes > maxShort) return -1;
  // writeTileHeader() gets no capacity, so room for the longest header and the five sizes is
  // checked first.
  if (capacity < maxTileHeaderLength + 10) return -1;
  const tileHeader header = headerFor(place, depth);
  int32_t position = writeTileHeader(message, header);
  // The packed sizes are known only after packing, so their place is left open here and filled in
  // at the end.
  const int32_t sizesAt = position;
  position += 10;
  const int32_t packedCommands = packInto(header.level, commands_.data(), commandLength_, message, position, capacity);
  // A failure from here on leaves a partly written message behind, so the caller must drop the
  // buffer on -1.
  if (packedCommands < 0) return -1;
  position += packedCommands;
  const int32_t packedPixels =
      packInto(header.level, pixelStream_.data(), pixelStreamLength_, message, position, capacity);
  if (packedPixels < 0) return -1;
  position += packedPixels;

  int32_t sizes = sizesAt;
  const bool packed = header.level != levelStored;
  stuffShort(message, &sizes, commandLength_);
  stuffShort(message, &sizes, pixelStreamLength_);
  stuffShort(message, &sizes, changedBytes);
  // Stored streams send 0 as their packed size; the decoder then goes by the sizes before packing.
  stuffShort(message, &sizes, packed ? packedCommands : 0);
  stuffShort(message, &sizes, packed ? packedPixels : 0);
  return position;
}

// Unlike the other depths, this one does not look for unchanged tiles: equal pixels still give a
// full message, with planes of zeros.
int32_t tileEncoder::encodeTile24(const tilePlacement& place, const uint32_t* newPixels,
                                  const uint32_t* oldPixels, uint8_t* message, int32_t capacity) {
  if (!pixelCountFits(place, maxPixels_)) return -1;
  if (capacity < maxTileHeaderLength + 10) return -1;
  const int32_t count = place.width * place.height;
  const tileHeader header = headerFor(place, 24);
  int32_t position = writeTileHeader(message, header);
  // These five fields stand where the other depths put their stream sizes. The decoder reads past
  // them without looking at the values.
  stuffShort(message, &position, 0);
  stuffShort(message, &position, 1);
  stuffShort(message, &position, 0);
  stuffShort(message, &position, 0);
  stuffShort(message, &position, 0);

  // Stored planes go straight into the message; packed ones are split into the pixel-stream
  // buffer first, which is free at depth 24.
  if (header.level == levelStored) {
    // Stored planes carry no lengths, because the decoder works out each one as width times
    // height.
    if (3 * count > capacity - position) return -1;
    splitPlanes(newPixels, oldPixels, count, message + position);
    return position + 3 * count;
  }
  splitPlanes(newPixels, oldPixels, count, pixelStream_.data());
  for (int32_t plane = 0; plane < 3; plane++) {
    if (capacity - position < 2) return -1;
    const int32_t lengthAt = position;
    position += 2;
    const uint8_t* planeBytes = pixelStream_.data() + plane * count;
    // A plane of more than 65535 pixels fails here, which matches the decoder's limit for packed
    // planes.
    const int32_t written = packInto(header.level, planeBytes, count, message, position, capacity);
    if (written < 0) return -1;
    position += written;
    // stuffShort() moves the position it is given, so a copy is passed and position stays at the
    // end of the plane.
    int32_t at = lengthAt;
    stuffShort(message, &at, written);
  }
  return position;
}

}  // namespace pendrel
