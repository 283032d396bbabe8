#include "screen/pixel_streams.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "screen/word_scan.h"

namespace pendrel {

namespace {

// Writes one command at out; returns the byte after it.
uint8_t* putCommand(uint8_t* out, int32_t count, int32_t type) {
  if (count <= 32) {
    out[0] = static_cast<uint8_t>(type | ((count - 1) << 3));
    return out + 1;
  }
  if (count <= 8191) {
    out[0] = static_cast<uint8_t>(type | ((count >> 5) & 0xF8) | 1);
    out[1] = static_cast<uint8_t>(count & 0xFF);
    return out + 2;
  }
  out[0] = static_cast<uint8_t>(type | 2);
  out[1] = static_cast<uint8_t>(count >> 8);
  out[2] = static_cast<uint8_t>(count & 0xFF);
  return out + 3;
}

}  // namespace

void appendCommand(uint8_t* buffer, int32_t* position, int32_t count, int32_t type) {
  *position = static_cast<int32_t>(putCommand(buffer + *position, count, type) - buffer);
}

bool readCommand(byteReader& reader, int32_t* count, int32_t* type) {
  const int32_t first = reader.readChar() & 0xFF;
  if (!reader.ok()) return false;
  *type = first & commandChanged;
  switch (first & 3) {
    case 0:
      *count = (first >> 3) + 1;
      return true;
    case 1:
      *count = ((first >> 3) << 8) | (reader.readChar() & 0xFF);
      break;
    case 2:
      *count = reader.readShort() & 0xFFFF;
      break;
    default:
      reader.skip(reader.remaining() + 1);  // no such form: fail the reader
      return false;
  }
  if (!reader.ok()) return false;
  if (*count == 0) {
    reader.skip(reader.remaining() + 1);
    return false;
  }
  return true;
}

int32_t changeStreamBound(int32_t pixelCount) { return pixelCount + 8; }

int32_t pixelStreamBound(int32_t pixelCount, int32_t bytesPerPixel) {
  return pixelCount * bytesPerPixel + pixelCount / 16 + 8;
}

namespace {

// Counts above one command's reach go out as several commands of the same type.
uint8_t* putCount(uint8_t* out, int32_t count, int32_t type) {
  for (; count > maxCommandCount; count -= maxCommandCount) out = putCommand(out, maxCommandCount, type);
  return putCommand(out, count, type);
}

uint8_t* putPixel(uint8_t* out, uint8_t pixel) {
  *out = pixel;
  return out + 1;
}
uint8_t* putPixel(uint8_t* out, uint16_t pixel) {
  out[0] = static_cast<uint8_t>(pixel >> 8);
  out[1] = static_cast<uint8_t>(pixel);
  return out + 2;
}

// Literal stretches are mostly short: a word at a time, without a call.
uint8_t* putPixels(const uint8_t* pixels, int32_t count, uint8_t* out) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8, out += 8) std::memcpy(out, pixels + i, 8);
  for (; i < count; i++) *out++ = pixels[i];
  return out;
}

// High byte first: four pixels at a time have the two bytes of each swapped (on a big-endian
// machine they already lie in that order).
uint8_t* putPixels(const uint16_t* pixels, int32_t count, uint8_t* out) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4, out += 8) {
    uint64_t word = wordScan::load(pixels + i);
    if constexpr (std::endian::native == std::endian::little) {
      word = ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
    }
    std::memcpy(out, &word, sizeof word);
  }
  for (; i < count; i++) {
    *out++ = static_cast<uint8_t>(pixels[i] >> 8);
    *out++ = static_cast<uint8_t>(pixels[i]);
  }
  return out;
}

template <typename Pixel>
uint8_t* putLiterals(const Pixel* pixels, int32_t count, uint8_t* out) {
  for (; count > maxCommandCount; count -= maxCommandCount, pixels += maxCommandCount) {
    out = putPixels(pixels, maxCommandCount, putCommand(out, maxCommandCount, commandUnchanged));
  }
  if (count == 0) return out;
  return putPixels(pixels, count, putCommand(out, count, commandUnchanged));
}

// A run of equal pixels is folded from this length on; shorter ones travel as literals.
constexpr int32_t shortestFold(const uint8_t*) { return 3; }
constexpr int32_t shortestFold(const uint16_t*) { return 2; }

// How many pixels of a stretch of equal ones are folded: all of a stretch long enough, and
// beyond one command's count the full commands and a rest only if that is long enough too.
int32_t foldedLength(int32_t length, int32_t shortest) {
  if (length <= maxCommandCount) return length >= shortest ? length : 0;
  const int32_t rest = length % maxCommandCount;
  return rest >= shortest ? length : length - rest;
}

template <typename Pixel>
uint8_t* putRepeat(uint8_t* out, Pixel pixel, int32_t count) {
  for (; count > maxCommandCount; count -= maxCommandCount) {
    out = putPixel(putCommand(out, maxCommandCount, commandChanged), pixel);
  }
  return putPixel(putCommand(out, count, commandChanged), pixel);
}

// The low bits of the eight bytes of word (each 0 or 1), in memory order.
uint64_t gatherBits(uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) return (word * 0x0102040810204080ull) >> 56;
  uint64_t bits = 0;
  for (int32_t k = 0; k < 8; k++) bits |= ((word >> (56 - 8 * k)) & 1) << k;
  return bits;
}

// Bit k of the result is test(k), for the lanes k below count (at most 64); the others are 0.
// A whole word of tests goes to bytes first, a loop of fixed length that the compiler
// vectorizes, and the bytes fold into bits eight at a time.
template <typename Test>
uint64_t laneBits(int32_t count, Test test) {
  uint64_t bits = 0;
  if (count < 64) {
    for (int32_t k = 0; k < count; k++) bits |= uint64_t{test(k)} << k;
    return bits;
  }
  uint8_t flags[64];
  for (int32_t k = 0; k < 64; k++) flags[k] = test(k);
  for (int32_t w = 0; w < 8; w++) bits |= gatherBits(wordScan::load(flags + 8 * w)) << (8 * w);
  return bits;
}

// The pixels go 64 at a time into a word whose bit k says that pixel k equals the next one;
// a stretch of equal pixels is a row of set bits and one pixel more. The rows' first and last
// bits are found for the whole word at once, so the stretches of a word are taken in pairs
// without waiting on one another. A row that reaches the word's end may go on in the next
// word; the last word always ends it, as the last pixel has no next one.
template <typename Pixel>
void compressEqualPixels(const Pixel* pixels, int32_t count, uint8_t* output, int32_t* outputLength) {
  uint8_t* out = output;
  int32_t literalsFrom = 0;
  // A stretch is folded after the literals before it; a short one stays among the literals.
  auto putStretch = [&](int32_t start, int32_t end) {
    const int32_t folded = foldedLength(end - start, shortestFold(pixels));
    if (folded == 0) return;
    if (start > literalsFrom) out = putLiterals(pixels + literalsFrom, start - literalsFrom, out);
    out = putRepeat(out, pixels[start], folded);
    literalsFrom = start + folded;
  };
  int32_t openStart = -1;  // the stretch whose row reached the end of the last word
  for (int32_t base = 0; base < count; base += 64) {
    const Pixel* at = pixels + base;
    const uint64_t equal = laneBits(std::min(64, count - 1 - base), [&](int32_t k) { return at[k] == at[k + 1]; });
    uint64_t firsts = equal & ~(equal << 1);
    uint64_t lasts = equal & ~(equal >> 1);
    if (openStart >= 0) {
      // The carried stretch goes on with a row at bit 0, else it ends with pixel base.
      int32_t lastBit = -1;
      if ((equal & 1) != 0) {
        lastBit = std::countr_zero(lasts);
        firsts &= firsts - 1;
        lasts &= lasts - 1;
      }
      if (lastBit == 63) continue;
      putStretch(openStart, base + lastBit + 2);
      openStart = -1;
    }
    for (; firsts != 0; firsts &= firsts - 1, lasts &= lasts - 1) {
      const int32_t firstBit = std::countr_zero(firsts), lastBit = std::countr_zero(lasts);
      if (lastBit == 63) {
        openStart = base + firstBit;
        break;
      }
      putStretch(base + firstBit, base + lastBit + 2);
    }
  }
  if (count > literalsFrom) out = putLiterals(pixels + literalsFrom, count - literalsFrom, out);
  *outputLength = static_cast<int32_t>(out - output);
}

// Whether each of the 64 pixels at a differs from the one at b: no lane of their difference,
// eight bytes at a time, is zero.
template <typename Pixel>
bool everyPixelDiffers(const Pixel* a, const Pixel* b) {
  constexpr int32_t lanes = wordScan::lanesPerWord<Pixel>;
  uint64_t agreeing = 0;
  for (int32_t i = 0; i < 64; i += lanes) agreeing |= wordScan::zeroLanes<Pixel>(wordScan::load(a + i) ^ wordScan::load(b + i));
  return agreeing == 0;
}

// Appends the pixels whose bits are set, in order, to changed at count; count pixels are the
// lanes of the word. Without a branch per pixel: each pixel is written and counted only when
// its bit is set, so a slot past the last changed pixel may be written too.
template <typename Pixel>
void appendChanged(const Pixel* pixels, int32_t lanes, uint64_t bits, Pixel* changed, int32_t* count) {
  if (bits == 0) return;
  if (lanes == 64 && bits == ~uint64_t{0}) {
    std::memcpy(changed + *count, pixels, 64 * sizeof(Pixel));
    *count += 64;
    return;
  }
  int32_t n = *count;
  for (int32_t k = 0; k < lanes; k++, bits >>= 1) {
    changed[n] = pixels[k];
    n += static_cast<int32_t>(bits & 1);
  }
  *count = n;
}

// At depth 8 an unchanged pixel alone between a change (or the start) and a change travels
// as changed: one pixel costs less than the two commands around it. differs holds the lanes
// of a word, before and after its neighbours' bits.
uint64_t loneUnchanged(uint64_t differs, uint64_t differsBefore, uint64_t differsAfter) {
  return ~differs & ((differs << 1) | differsBefore) & ((differs >> 1) | (differsAfter << 63));
}

// The pixels go 64 at a time into a word whose bit k says that pixel k changed; a run of
// changed or unchanged pixels ends where a bit differs from the one before it, and runs go on
// from word to word.
template <typename Pixel>
const Pixel* compactUnchangedPixels(int32_t pixelCount, const Pixel* newPixels, const Pixel* oldPixels,
                                    uint8_t* commands, Pixel* changedPixels, int32_t* commandLength,
                                    int32_t* changedCount) {
  uint8_t* out = commands;
  int32_t changed = 0;
  bool copying = false;  // until a pixel stays, the changed pixels are the new ones themselves
  int32_t runStart = 0;
  int32_t runType = commandUnchanged;
  uint64_t lastBit = 0;  // the last pixel's bit of the word before, as the run goes on with it
  uint64_t differedBefore = 1;  // depth 8: the start counts as a change before the first pixel
  for (int32_t base = 0; base < pixelCount; base += 64) {
    const int32_t lanes = std::min(64, pixelCount - base);
    const Pixel* now = newPixels + base;
    const Pixel* before = oldPixels + base;
    const uint64_t valid = lanes == 64 ? ~uint64_t{0} : (uint64_t{1} << lanes) - 1;
    // A first picture differs from the copy everywhere: whole words of changed pixels are
    // recognised by a cheaper test than the one that tells each pixel apart.
    const uint64_t differs = lanes == 64 && everyPixelDiffers(now, before)
                                 ? ~uint64_t{0}
                                 : laneBits(lanes, [&](int32_t k) { return now[k] != before[k]; });
    uint64_t bits = differs;
    if constexpr (sizeof(Pixel) == 1) {
      const uint64_t differsAfter = base + 64 < pixelCount && now[64] != before[64];
      bits |= loneUnchanged(differs, differedBefore, differsAfter) & valid;
      differedBefore = differs >> 63;
    }
    if (!copying && bits != valid) {
      if (changed > 0) std::memcpy(changedPixels, newPixels, sizeof(Pixel) * static_cast<size_t>(changed));
      copying = true;
    }
    if (copying) appendChanged(now, lanes, bits, changedPixels, &changed);
    else changed += lanes;
    if (base == 0) {
      runType = (bits & 1) != 0 ? commandChanged : commandUnchanged;
      lastBit = bits & 1;
    }
    for (uint64_t ends = (bits ^ ((bits << 1) | lastBit)) & valid; ends != 0; ends &= ends - 1) {
      const int32_t at = base + std::countr_zero(ends);
      out = putCount(out, at - runStart, runType);
      runStart = at;
      runType ^= commandChanged;
    }
    lastBit = bits >> 63;
  }
  if (pixelCount > 0) out = putCount(out, pixelCount - runStart, runType);
  *commandLength = static_cast<int32_t>(out - commands);
  *changedCount = changed;
  return copying ? changedPixels : newPixels;
}

template <typename Pixel>
bool readPixel(byteReader& reader, Pixel* pixel) {
  *pixel = static_cast<Pixel>(sizeof(Pixel) == 1 ? reader.readChar() & 0xFF : reader.readShort() & 0xFFFF);
  return reader.ok();
}

template <typename Pixel>
int32_t expandEqualPixels(const uint8_t* stream, int32_t length, Pixel* pixels, int32_t capacity) {
  byteReader reader(stream, length);
  int32_t written = 0;
  while (!reader.atEnd()) {
    int32_t count, type;
    if (!readCommand(reader, &count, &type) || count > capacity - written) return -1;
    if (type == commandChanged) {
      Pixel pixel;
      if (!readPixel(reader, &pixel)) return -1;
      for (int32_t i = 0; i < count; i++) pixels[written + i] = pixel;
    } else {
      for (int32_t i = 0; i < count; i++) {
        if (!readPixel(reader, &pixels[written + i])) return -1;
      }
    }
    written += count;
  }
  return written;
}

}  // namespace

const uint8_t* compactUnchangedPixels8(int32_t pixelCount, const uint8_t* newPixels, const uint8_t* oldPixels,
                                       uint8_t* commands, uint8_t* changedPixels, int32_t* commandLength,
                                       int32_t* changedCount) {
  return compactUnchangedPixels(pixelCount, newPixels, oldPixels, commands, changedPixels, commandLength,
                                changedCount);
}

const uint16_t* compactUnchangedPixels16(int32_t pixelCount, const uint16_t* newPixels, const uint16_t* oldPixels,
                                         uint8_t* commands, uint16_t* changedPixels, int32_t* commandLength,
                                         int32_t* changedBytes) {
  int32_t changed = 0;
  const uint16_t* pixels =
      compactUnchangedPixels(pixelCount, newPixels, oldPixels, commands, changedPixels, commandLength, &changed);
  *changedBytes = 2 * changed;
  return pixels;
}

void compressEqualPixels8(const uint8_t* changedPixels, int32_t changedCount, uint8_t* output,
                          int32_t* outputLength) {
  compressEqualPixels(changedPixels, changedCount, output, outputLength);
}

void compressEqualPixels16(const uint16_t* changedPixels, int32_t changedBytes, uint8_t* output,
                           int32_t* outputLength) {
  compressEqualPixels(changedPixels, changedBytes / 2, output, outputLength);
}

int32_t expandEqualPixels8(const uint8_t* stream, int32_t length, uint8_t* pixels, int32_t capacity) {
  return expandEqualPixels(stream, length, pixels, capacity);
}

int32_t expandEqualPixels16(const uint8_t* stream, int32_t length, uint16_t* pixels, int32_t capacity) {
  return expandEqualPixels(stream, length, pixels, capacity);
}

}  // namespace pendrel
