#pragma once
// The block codec: an LZ77 coder with 4096-byte window and 3-byte hashing, plus a run form,
// used by screen tiles, sound and camera frames.
//
// Output byte 0 is 0x80 (the input follows stored) or 0x40 (packed). Packed data is groups of
// a 16-bit control word (big-endian, read from bit 15 down) and up to 16 items: bit 0 a literal
// byte; bit 1 either a match b0 b1 (offset (b0 << 4) | (b1 >> 4), 1 to 4095, length
// (b1 & 15) + 3) or, with offset 0, a run 0 c1 c2 v of v repeated (c1 << 8) + c2 + 16 times.

#include <cstdint>

namespace pendrel {

constexpr int32_t maxCodecInput = 65535;

// Bytes the output of compress_block needs for an input of length bytes.
constexpr int32_t compressBlockBound(int32_t length) { return length + 8; }

// Packs length bytes (0 to maxCodecInput) into output, which holds at least
// compressBlockBound(length) bytes. Returns the output length (at most length + 1), or -1 on a
// length out of range.
int32_t compress_block(const uint8_t* input, uint8_t* output, int32_t length);

// Unpacks inputLength bytes into output (capacity bytes). Returns the output length, or -1 when
// the input is empty or malformed (a truncated item, an offset before the start) or unpacks to
// more than capacity bytes. Never reads or writes outside the two buffers.
int32_t expand_block(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity);

}  // namespace pendrel
