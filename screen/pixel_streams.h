#pragma once
// The two command streams of a depth-8 or depth-16 tile.
//
// A command is a count (1 to 65535) and a type (0 or 4) in 1, 2 or 3 bytes; the two low bits
// of the first byte say which form follows. In the change stream type 0 skips count unchanged
// pixels and type 4 takes count pixels from the pixel stream; in the pixel stream type 0 is
// followed by count literal pixels and type 4 by one pixel repeated count times. A depth-16
// pixel travels high byte first.
//
// The writers never test bounds: their outputs are sized by the bounds below.

#include <cstdint>

#include "foundation/byte_reader.h"

namespace pendrel {

constexpr int32_t commandUnchanged = 0;  // change stream: skip; pixel stream: literals
constexpr int32_t commandChanged = 4;    // change stream: take; pixel stream: repeat
constexpr int32_t maxCommandCount = 65535;

void appendCommand(uint8_t* buffer, int32_t* position, int32_t count, int32_t type);
// Reads one command; false (and the reader failed) on a short or malformed command.
bool readCommand(byteReader& reader, int32_t* count, int32_t* type);

// Most bytes a change stream or pixel stream of pixelCount pixels can take.
int32_t changeStreamBound(int32_t pixelCount);
int32_t pixelStreamBound(int32_t pixelCount, int32_t bytesPerPixel);

// Change streams. Each returns where the changed pixels lie, in order: newPixels itself when
// every pixel changed (as on a first picture; nothing is copied then), else changedPixels,
// which holds pixelCount pixels (the slot after the last changed one may be written too).
// changedCount is the number of changed pixels at depth 8 and their bytes (2 per pixel) at
// depth 16. At depth 8 a lone unchanged pixel between changed ones travels as changed.
const uint8_t* compactUnchangedPixels8(int32_t pixelCount, const uint8_t* newPixels, const uint8_t* oldPixels,
                                       uint8_t* commands, uint8_t* changedPixels, int32_t* commandLength,
                                       int32_t* changedCount);
const uint16_t* compactUnchangedPixels16(int32_t pixelCount, const uint16_t* newPixels, const uint16_t* oldPixels,
                                         uint8_t* commands, uint16_t* changedPixels, int32_t* commandLength,
                                         int32_t* changedBytes);

// Pixel streams over the changed pixels.
void compressEqualPixels8(const uint8_t* changedPixels, int32_t changedCount, uint8_t* output,
                          int32_t* outputLength);
void compressEqualPixels16(const uint16_t* changedPixels, int32_t changedBytes, uint8_t* output,
                           int32_t* outputLength);

// Unfolds a pixel stream into at most capacity pixels; returns the number of pixels, or -1
// when the stream is malformed or holds more pixels than capacity.
int32_t expandEqualPixels8(const uint8_t* stream, int32_t length, uint8_t* pixels, int32_t capacity);
int32_t expandEqualPixels16(const uint8_t* stream, int32_t length, uint16_t* pixels, int32_t capacity);

// Applies a change stream to pixelCount pixels of a picture: unchanged pixels stay, changed
// ones are taken in order from changedPixels (changedCount of them) and handed out as runs,
// putRun(first pixel index, pixels, count). False, with the picture possibly partly written,
// unless the counts cover exactly pixelCount pixels and use exactly changedCount changed
// pixels; a caller that must not write on failure runs it once with a putRun that does nothing.
template <typename Pixel, typename PutRun>
bool applyChangeStream(const uint8_t* commands, int32_t length, int32_t pixelCount,
                       const Pixel* changedPixels, int32_t changedCount, PutRun putRun) {
  byteReader reader(commands, length);
  int32_t position = 0, taken = 0;
  while (!reader.atEnd()) {
    int32_t count, type;
    if (!readCommand(reader, &count, &type)) return false;
    if (count > pixelCount - position) return false;
    if (type == commandChanged) {
      if (count > changedCount - taken) return false;
      putRun(position, changedPixels + taken, count);
      taken += count;
    }
    position += count;
  }
  return position == pixelCount && taken == changedCount;
}

}  // namespace pendrel
