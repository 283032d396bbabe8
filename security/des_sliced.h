#pragma once
// Single DES in ECB mode over many blocks at once, bit-sliced: 256 blocks are turned on their
// side so that each of the 64 block bits becomes one 256-bit word, and every step of DES (the
// permutations, the key mixing, the S-boxes) becomes a few logic operations on whole words.
// A stream's frames are enciphered block by block with one key, so every block of a frame can
// go through the rounds together; this is several times faster than one block at a time.

#include <cstddef>
#include <cstdint>

namespace pendrel {

// The sixteen round keys of `key8` (parity bits ignored), 48 bits each, bit 1 of the round
// key in bit 47.
struct desRoundKeys {
  uint64_t round[16];
};
void desRoundKeysFor(const uint8_t* key8, desRoundKeys& keys);

// The blocks a sliced call handles together.
inline constexpr size_t desSlicedBatchBlocks = 256;

// Enciphers (encrypt true) or deciphers `blocks` 8-byte blocks at `data` in place; the result
// equals the classic one-block-at-a-time ECB transform byte for byte. A last batch of fewer
// than 256 blocks costs as much as a whole one.
void desSlicedECB(uint8_t* data, size_t blocks, const desRoundKeys& keys, bool encrypt);

}  // namespace pendrel
