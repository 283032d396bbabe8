#include "screen/block_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "screen/word_scan.h"

namespace pendrel {

namespace {

constexpr uint8_t packedFlag = 0x40;
constexpr uint8_t storedFlag = 0x80;
constexpr uint16_t emptyMark = 0xFFFF;
constexpr int32_t hashSize = 4096;
constexpr int32_t maxOffset = 4095;
constexpr int32_t maxMatch = 18;
constexpr int32_t minRun = 16;
constexpr int32_t maxRun = 4095;

// Positions from 32768 on are stored but never matched: that is part of the format's defined
// output, which other packers of it produce too. So from matchesEnd on no earlier position is
// both below 32768 and within reach, and nothing needs hashing any more.
constexpr uint32_t lastMatchedPosition = 32767;
constexpr int32_t matchesEnd = lastMatchedPosition + 1 + maxOffset;

uint32_t hashAt(const uint8_t* p) {
  return ((40543u * ((((static_cast<uint32_t>(p[0]) << 4) ^ p[1]) << 4) ^ p[2])) >> 4) & 0xFFF;
}

// The length of the run of equal bytes at x when it is at least minRun long, else 0.
int32_t runAt(const uint8_t* input, int32_t x, int32_t length) {
  static_assert(minRun == 16);
  if (length - x < minRun) return 0;
  // Eight equal bytes stay the same when the word is turned by a byte: a cheap test that
  // fails at once on almost all data.
  const uint64_t word = wordScan::load(input + x);
  if (word != std::rotr(word, 8) || word != wordScan::load(input + x + 8)) return 0;
  return firstOther(input, x + minRun, std::min(length, x + maxRun), input[x]) - x;
}

// The length of the match that the stored position p offers the bytes at x (at least three
// of them lie there), or 0 when p is out of reach or fewer than three bytes agree. The bytes
// are compared before p is known to be usable (an empty slot, which is above every position,
// reads x itself), so that one branch decides: on data without matches it is almost never
// taken, on repetitive data almost always, so it predicts well.
int32_t matchAt(const uint8_t* input, int32_t x, uint32_t p, int32_t length) {
  const uint32_t offset = static_cast<uint32_t>(x) - p;  // from 1 up when p is a position
  const uint32_t unusable = (p > lastMatchedPosition) | (offset > static_cast<uint32_t>(maxOffset));
  const uint8_t* earlier = input + std::min(p, static_cast<uint32_t>(x));
  const int32_t limit = std::min(maxMatch, length - x);
  if (limit >= 8) {
    constexpr uint64_t firstThree = std::endian::native == std::endian::little ? 0xFFFFFFull : 0xFFFFFFull << 40;
    if ((((wordScan::load(earlier) ^ wordScan::load(input + x)) & firstThree) | unusable) != 0) return 0;
  } else if ((unusable | (earlier[0] ^ input[x]) | (earlier[1] ^ input[x + 1]) | (earlier[2] ^ input[x + 2])) != 0) {
    return 0;
  }
  // Byte by byte: the loop's exit is predicted where match lengths repeat, as they do on
  // screen content, and then the next item need not wait for the comparison.
  int32_t count = 3;
  while (count < limit && earlier[count] == input[x + count]) count++;
  return count;
}

int32_t storeInput(const uint8_t* input, uint8_t* output, int32_t length) {
  output[0] = storedFlag;
  if (length > 0) std::memmove(output + 1, input, static_cast<size_t>(length));
  return length + 1;
}

}  // namespace

int32_t compress_block(const uint8_t* input, uint8_t* output, int32_t length) {
  if (length < 0 || length > maxCodecInput) return -1;
  uint16_t table[hashSize];
  for (uint16_t& entry : table) entry = emptyMark;

  output[0] = packedFlag;
  int32_t controlAt = 1;
  int32_t y = 3;
  uint32_t control = 0;
  int32_t items = 0;
  int32_t x = 0;
  while (x < length && y <= length) {
    if (items == 16) {
      output[controlAt] = static_cast<uint8_t>(control >> 8);
      output[controlAt + 1] = static_cast<uint8_t>(control);
      controlAt = y;
      y += 2;
      control = 0;
      items = 0;
    }
    control <<= 1;
    items++;

    const uint8_t value = input[x];
    const int32_t run = runAt(input, x, length);
    if (run > 0) {
      output[y++] = 0;
      output[y++] = static_cast<uint8_t>((run - minRun) >> 8);
      output[y++] = static_cast<uint8_t>((run - minRun) & 0xFF);
      output[y++] = value;
      x += run;
      control |= 1;
      continue;
    }

    // Fewer than three bytes left can never make a match; they are not hashed, so nothing is
    // read past the input.
    if (x + 2 < length && x < matchesEnd) {
      const uint32_t h = hashAt(input + x);
      const uint32_t p = table[h];
      table[h] = static_cast<uint16_t>(x);
      const int32_t count = matchAt(input, x, p, length);
      if (count > 0) {
        const uint32_t item = ((static_cast<uint32_t>(x) - p) << 4) + static_cast<uint32_t>(count - 3);
        output[y++] = static_cast<uint8_t>(item >> 8);
        output[y++] = static_cast<uint8_t>(item);
        x += count;
        control |= 1;
        continue;
      }
    }
    output[y++] = value;
    x++;
  }
  control <<= (16 - items);
  output[controlAt] = static_cast<uint8_t>(control >> 8);
  output[controlAt + 1] = static_cast<uint8_t>(control);
  if (y <= length) return y;
  return storeInput(input, output, length);
}

int32_t expand_block(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity) {
  if (inputLength < 1 || capacity < 0) return -1;
  if (input[0] == storedFlag) {
    const int32_t length = inputLength - 1;
    if (length > capacity) return -1;
    if (length > 0) std::memcpy(output, input + 1, static_cast<size_t>(length));
    return length;
  }
  int32_t in = 1;
  int32_t out = 0;
  uint32_t control = 0;
  int32_t itemsLeft = 0;
  while (in < inputLength) {
    if (itemsLeft == 0) {
      if (inputLength - in < 2) return -1;
      control = (static_cast<uint32_t>(input[in]) << 8) | input[in + 1];
      in += 2;
      itemsLeft = 16;
      if (in == inputLength) break;  // a trailing control word with no items
      // A whole group of literals, as incompressible stretches give, is one copy.
      if (control == 0 && inputLength - in >= 16 && capacity - out >= 16) {
        std::memcpy(output + out, input + in, 16);
        in += 16;
        out += 16;
        itemsLeft = 0;
        continue;
      }
    }
    const bool special = (control & 0x8000) != 0;
    control <<= 1;
    itemsLeft--;
    if (!special) {
      if (out >= capacity) return -1;
      output[out++] = input[in++];
      continue;
    }
    if (inputLength - in < 2) return -1;
    const uint32_t b0 = input[in], b1 = input[in + 1];
    in += 2;
    const int32_t offset = static_cast<int32_t>((b0 << 4) | (b1 >> 4));
    if (offset == 0) {
      if (inputLength - in < 2) return -1;
      const int32_t count = static_cast<int32_t>(((b1 & 0x0F) << 8) | input[in]) + minRun;
      const uint8_t value = input[in + 1];
      in += 2;
      if (count > capacity - out) return -1;
      std::memset(output + out, value, static_cast<size_t>(count));
      out += count;
      continue;
    }
    const int32_t count = static_cast<int32_t>(b1 & 0x0F) + 3;
    if (offset > out || count > capacity - out) return -1;
    for (int32_t i = 0; i < count; i++, out++) output[out] = output[out - offset];
  }
  return out;
}

}  // namespace pendrel
