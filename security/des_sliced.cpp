#include "security/des_sliced.h"

// The slices are 256-bit vectors; where the processor has no such registers the compiler
// splits them, and it warns for every function that returns one. All of them are inlined
// into one another here, so no call between differently built code passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace pendrel {
namespace {

// The tables of the DES standard (FIPS 46-3), bits numbered from 1 at the most significant end.
constexpr uint8_t initialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t expansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                   12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                   22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t roundPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t keyChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t keyChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t keyRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t substitution[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Where each bit goes back to: the final permutation undoes the initial one, and each output
// bit of the S-boxes lands where the round permutation takes it.
constexpr auto inverseOf(const uint8_t (&permutation)[64]) {
  std::array<uint8_t, 64> inverse{};
  for (uint8_t i = 0; i < 64; ++i) inverse[permutation[i] - 1] = static_cast<uint8_t>(i + 1);
  return inverse;
}
constexpr auto finalPermutation = inverseOf(initialPermutation);

constexpr auto roundPermutationTargets() {
  std::array<uint8_t, 32> target{};
  for (uint8_t k = 0; k < 32; ++k) target[roundPermutation[k] - 1] = k;
  return target;
}
constexpr auto substitutionTargets = roundPermutationTargets();

// 256 blocks side by side: lane w of slice n holds bit n of the blocks 64w to 64w + 63.
using slice = uint64_t __attribute__((vector_size(32)));

uint64_t bigEndian(uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(value);
  return value;
}

uint64_t loadBigEndian(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return bigEndian(value);
}

void storeBigEndian(uint64_t value, uint8_t* p) {
  value = bigEndian(value);
  std::memcpy(p, &value, sizeof value);
}

// Transposes four 64 x 64 bit matrices at once, row r of lane w being word r's lane w, bit 63
// its first column; the transform is its own inverse.
[[gnu::always_inline]] inline void transpose(slice* rows) {
  uint64_t mask = 0x00000000FFFFFFFFull;
  for (int j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    for (int k = 0; k < 64; k = (k + j + 1) & ~j) {
      const slice t = (rows[k] ^ (rows[k + j] >> j)) & mask;
      rows[k] ^= t;
      rows[k + j] ^= t << j;
    }
  }
}

// ---- the S-boxes as logic
// Each output bit of an S-box is a function of six inputs. It is built as a tree of selections
// on the first four inputs whose leaves are functions of the last two; the compiler folds the
// leaves that repeat, so an S-box is about two hundred operations on whole slices.

constexpr int substitutionBit(int box, int input, int output) {
  const int row = ((input >> 4) & 2) | (input & 1);
  const int column = (input >> 1) & 15;
  return (substitution[box][row][column] >> (3 - output)) & 1;
}

// The truth table of a leaf: bit (a * 2 + b) is the output for the last two inputs a, b.
constexpr int leafTable(int box, int output, int prefix) {
  int table = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) table |= substitutionBit(box, (prefix << 2) | (a << 1) | b, output) << (a * 2 + b);
  return table;
}

template <int table>
[[gnu::always_inline]] inline slice twoInputs(const slice& a, const slice& b) {
  const slice none = a ^ a;
  if constexpr (table == 0) return none;
  else if constexpr (table == 1) return ~(a | b);
  else if constexpr (table == 2) return b & ~a;
  else if constexpr (table == 3) return ~a;
  else if constexpr (table == 4) return a & ~b;
  else if constexpr (table == 5) return ~b;
  else if constexpr (table == 6) return a ^ b;
  else if constexpr (table == 7) return ~(a & b);
  else if constexpr (table == 8) return a & b;
  else if constexpr (table == 9) return ~(a ^ b);
  else if constexpr (table == 10) return b;
  else if constexpr (table == 11) return ~a | b;
  else if constexpr (table == 12) return a;
  else if constexpr (table == 13) return a | ~b;
  else if constexpr (table == 14) return a | b;
  else return ~none;
}

[[gnu::always_inline]] inline slice select(const slice& whenClear, const slice& whenSet, const slice& selector) {
  return whenClear ^ ((whenClear ^ whenSet) & selector);
}

template <int box, int output, int level, int prefix>
[[gnu::always_inline]] inline slice substitutionNode(const slice* in) {
  if constexpr (level == 4) {
    return twoInputs<leafTable(box, output, prefix)>(in[4], in[5]);
  } else {
    const slice clear = substitutionNode<box, output, level + 1, prefix * 2>(in);
    const slice set = substitutionNode<box, output, level + 1, prefix * 2 + 1>(in);
    return select(clear, set, in[level]);
  }
}

// One S-box of a round: its six inputs from the right half and the round key, its four outputs
// mixed into the left half where the round permutation puts them.
template <int box>
[[gnu::always_inline]] inline void substituteInto(slice* left, const slice* right, uint64_t roundKey) {
  slice in[6];
  for (int j = 0; j < 6; ++j) {
    const int bit = box * 6 + j;
    const uint64_t keyBit = 0 - ((roundKey >> (47 - bit)) & 1);
    in[j] = right[expansion[bit] - 1] ^ keyBit;
  }
  left[substitutionTargets[box * 4 + 0]] ^= substitutionNode<box, 0, 0, 0>(in);
  left[substitutionTargets[box * 4 + 1]] ^= substitutionNode<box, 1, 0, 0>(in);
  left[substitutionTargets[box * 4 + 2]] ^= substitutionNode<box, 2, 0, 0>(in);
  left[substitutionTargets[box * 4 + 3]] ^= substitutionNode<box, 3, 0, 0>(in);
}

template <int... box>
[[gnu::always_inline]] inline void oneRound(slice* left, const slice* right, uint64_t roundKey,
                                            std::integer_sequence<int, box...>) {
  (substituteInto<box>(left, right, roundKey), ...);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The same code in 256-bit registers where the processor has them.
#define PENDREL_SLICED_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define PENDREL_SLICED_TARGETS
#endif

PENDREL_SLICED_TARGETS
void transformBatch(slice* bits, const desRoundKeys& keys, bool encrypt) {
  transpose(bits);
  slice halves[2][32];
  for (int i = 0; i < 32; ++i) {
    halves[0][i] = bits[initialPermutation[i] - 1];
    halves[1][i] = bits[initialPermutation[32 + i] - 1];
  }
  slice* left = halves[0];
  slice* right = halves[1];
  for (int round = 0; round < 16; ++round) {
    const uint64_t roundKey = keys.round[encrypt ? round : 15 - round];
    oneRound(left, right, roundKey, std::make_integer_sequence<int, 8>{});
    std::swap(left, right);
  }
  // The halves leave in swapped order: right, then left.
  for (int k = 0; k < 64; ++k) {
    const int from = finalPermutation[k] - 1;
    bits[k] = from < 32 ? right[from] : left[from - 32];
  }
  transpose(bits);
}

}  // namespace

void desRoundKeysFor(const uint8_t* key8, desRoundKeys& keys) {
  const uint64_t key = loadBigEndian(key8);
  uint64_t chosen = 0;
  for (uint8_t from : keyChoice1) chosen = (chosen << 1) | ((key >> (64 - from)) & 1);
  uint32_t c = static_cast<uint32_t>(chosen >> 28);
  uint32_t d = static_cast<uint32_t>(chosen & 0xFFFFFFF);
  for (int round = 0; round < 16; ++round) {
    const int by = keyRotations[round];
    c = ((c << by) | (c >> (28 - by))) & 0xFFFFFFF;
    d = ((d << by) | (d >> (28 - by))) & 0xFFFFFFF;
    const uint64_t both = (uint64_t{c} << 28) | d;
    uint64_t roundKey = 0;
    for (uint8_t from : keyChoice2) roundKey = (roundKey << 1) | ((both >> (56 - from)) & 1);
    keys.round[round] = roundKey;
  }
}

void desSlicedECB(uint8_t* data, size_t blocks, const desRoundKeys& keys, bool encrypt) {
  for (size_t first = 0; first < blocks; first += desSlicedBatchBlocks) {
    const size_t count = std::min(desSlicedBatchBlocks, blocks - first);
    uint8_t* batch = data + first * 8;
    slice bits[64];
    for (size_t r = 0; r < 64; ++r)
      for (size_t lane = 0; lane < 4; ++lane) {
        const size_t block = lane * 64 + r;
        bits[r][lane] = block < count ? loadBigEndian(batch + block * 8) : 0;
      }
    transformBatch(bits, keys, encrypt);
    for (size_t r = 0; r < 64; ++r)
      for (size_t lane = 0; lane < 4; ++lane) {
        const size_t block = lane * 64 + r;
        if (block < count) storeBigEndian(bits[r][lane], batch + block * 8);
      }
  }
}

}  // namespace pendrel
