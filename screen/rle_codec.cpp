#include "screen/rle_codec.h"

#include <algorithm>
#include <cstring>

#include "screen/block_codec.h"
#include "screen/word_scan.h"

namespace pendrel {

namespace {

constexpr int32_t maxLiterals = 127;

int32_t writeRun(uint8_t* output, int32_t y, int32_t n, uint8_t value) {
  if (n < 256 && value == 0) {
    output[y++] = 0x00;
    output[y++] = static_cast<uint8_t>(n);
  } else if (n < 256 && value == 0x20) {
    output[y++] = 0x82;
    output[y++] = static_cast<uint8_t>(n);
  } else if (n >= 256) {
    output[y++] = 0x81;
    output[y++] = static_cast<uint8_t>(n & 0xFF);
    output[y++] = static_cast<uint8_t>(n >> 8);
    output[y++] = value;
  } else if (n >= 128) {
    output[y++] = 0x80;
    output[y++] = static_cast<uint8_t>(n);
    output[y++] = value;
  } else {
    output[y++] = static_cast<uint8_t>(0x80 | n);
    output[y++] = value;
  }
  return y;
}

// Runs and the literals between them are mostly short on screen content, and byte by byte the
// branch predictor learns their lengths; only a longer stretch switches to words.
int32_t runStart(const uint8_t* input, int32_t x, int32_t length) {
  for (const int32_t near = std::min(x + 8, length - 2); x < near; x++) {
    if (input[x] == input[x + 1] && input[x] == input[x + 2]) return x;
  }
  return firstTriple(input, x, length);
}

int32_t runEnd(const uint8_t* input, int32_t from, int32_t length, uint8_t value) {
  for (const int32_t near = std::min(from + 8, length); from < near; from++) {
    if (input[from] != value) return from;
  }
  return firstOther(input, from, length, value);
}

}  // namespace

int32_t compress_rle(const uint8_t* input, uint8_t* output, int32_t length) {
  if (length < 0 || length > maxCodecInput) return -1;
  int32_t y = 0;
  int32_t x = 0;
  while (x < length) {
    // The next place where three equal bytes start a repeated run; the bytes before it go out
    // as literal runs of at most 127.
    const int32_t runAt = runStart(input, x, length);
    while (x < runAt) {
      const int32_t count = runAt - x < maxLiterals ? runAt - x : maxLiterals;
      output[y++] = static_cast<uint8_t>(count);
      std::memcpy(output + y, input + x, static_cast<size_t>(count));
      y += count;
      x += count;
    }
    if (runAt == length) break;
    const uint8_t value = input[runAt];
    const int32_t end = runEnd(input, runAt + 3, length, value);
    y = writeRun(output, y, end - runAt, value);
    x = end;
  }
  return y;
}

int32_t expand_rle(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity) {
  if (inputLength < 0 || capacity < 0) return -1;
  int32_t in = 0, out = 0;
  while (in < inputLength) {
    const uint8_t code = input[in++];
    const int32_t left = inputLength - in;
    int32_t n;
    uint8_t value;
    if (code >= 1 && code <= 127) {
      n = code;
      if (left < n || n > capacity - out) return -1;
      std::memcpy(output + out, input + in, static_cast<size_t>(n));
      in += n;
      out += n;
      continue;
    }
    if (code == 0x00 || code == 0x82) {
      if (left < 1) return -1;
      n = input[in++];
      value = code == 0x00 ? 0x00 : 0x20;
    } else if (code == 0x80) {
      if (left < 2) return -1;
      n = input[in];
      value = input[in + 1];
      in += 2;
    } else if (code == 0x81) {
      if (left < 3) return -1;
      n = input[in] | (input[in + 1] << 8);
      value = input[in + 2];
      in += 3;
    } else {
      if (left < 1) return -1;
      n = code & 0x7F;
      value = input[in++];
    }
    if (n > capacity - out) return -1;
    if (n > 0) std::memset(output + out, value, static_cast<size_t>(n));  // a zero count is legal
    out += n;
  }
  return out;
}

}  // namespace pendrel
