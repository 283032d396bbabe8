#pragma once
// The run-length codec. Codes: 1..127 n literal bytes follow; 0x00 n: n zeros; 0x82 n: n
// spaces; 0x80 n v: v n times; 0x81 lo hi v: v (lo + 256 hi) times; 0x83..0xFF v: v
// (first & 0x7F) times.

#include <cstdint>

namespace pendrel {

// Bytes the output of compress_rle needs for an input of length bytes.
constexpr int32_t compressRleBound(int32_t length) { return length + length / 127 + 2; }

// Packs length bytes (0 to 65535) into output, which holds at least compressRleBound(length)
// bytes. Returns the output length, or -1 on a length out of range.
int32_t compress_rle(const uint8_t* input, uint8_t* output, int32_t length);

// Unpacks inputLength bytes into output (capacity bytes). Returns the output length, or -1 on
// a truncated code or an output longer than capacity. Never reads or writes outside the buffers.
int32_t expand_rle(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t capacity);

}  // namespace pendrel
