#include "screen/rle_codec.h"

#include <cstring>

#include "screen/block_codec.h"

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

}  // namespace

int32_t compress_rle(const uint8_t* input, uint8_t* output, int32_t length) {
  if (length < 0 || length > maxCodecInput) return -1;
  int32_t y = 0;
  int32_t x = 0;
  while (x < length) {
    // The next place where three equal bytes start a repeated run; the bytes before it go out
    // as literal runs of at most 127.
    int32_t runAt = x;
    while (runAt + 2 < length && !(input[runAt] == input[runAt + 1] && input[runAt] == input[runAt + 2])) runAt++;
    if (runAt + 2 >= length) runAt = length;
    while (x < runAt) {
      const int32_t count = runAt - x < maxLiterals ? runAt - x : maxLiterals;
      output[y++] = static_cast<uint8_t>(count);
      std::memcpy(output + y, input + x, static_cast<size_t>(count));
      y += count;
      x += count;
    }
    if (runAt == length) break;
    const uint8_t value = input[runAt];
    int32_t n = 3;
    while (runAt + n < length && input[runAt + n] == value) n++;
    y = writeRun(output, y, n, value);
    x = runAt + n;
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
