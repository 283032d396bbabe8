#pragma once
// Byte arrays scanned eight bytes at a time, for the codecs' searches (where a run of one
// value ends, where three equal bytes start), and the lane arithmetic of such words.
//
// A word of eight bytes holds 8 / sizeof(Lane) lanes. The first lane in memory order that
// holds a set bit is the lowest one on a little-endian machine and the highest on a big-endian
// one, so the scans give the same answers as a loop over single lanes on either. A difference
// of two words (their XOR) has set bits exactly in the lanes that differ; for lanes that agree
// a lane test sets each zero lane's top bit (no carry crosses into the next lane).

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pendrel {

namespace wordScan {

template <typename Lane>
constexpr int32_t lanesPerWord = static_cast<int32_t>(8 / sizeof(Lane));

inline uint64_t load(const void* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The lane value in every lane of a word.
template <typename Lane>
constexpr uint64_t everyLane(Lane value) {
  static_assert(std::is_unsigned_v<Lane> && sizeof(Lane) <= 2);
  return static_cast<uint64_t>(value) * (~uint64_t{0} / static_cast<Lane>(~Lane{0}));
}

// The top bit of each lane of word that is zero.
template <typename Lane>
constexpr uint64_t zeroLanes(uint64_t word) {
  constexpr uint64_t low = everyLane<Lane>(static_cast<Lane>(static_cast<Lane>(~Lane{0}) >> 1));
  return ~((((word & low) + low) | word) | low);
}

// Memory position of the first lane of flags with a set bit; lanesPerWord when flags is zero.
template <typename Lane>
constexpr int32_t firstLane(uint64_t flags) {
  constexpr int32_t laneBits = 8 * sizeof(Lane);
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(flags) / laneBits;
  else return std::countl_zero(flags) / laneBits;
}

}  // namespace wordScan

// The first index in [from, to) whose byte is not value, or to (from when to < from). A run
// that ends soon ends in the first two words; a longer one is passed over in blocks of
// sixteen words with one test each (a loop of fixed length, which the compiler vectorizes),
// and two words go per step after that.
inline int32_t firstOther(const uint8_t* p, int32_t from, int32_t to, uint8_t value) {
  const uint64_t repeated = wordScan::everyLane(value);
  auto others = [&](int32_t i) { return wordScan::load(p + i) ^ repeated; };
  // The first other byte of the sixteen from i, or -1.
  auto inPair = [&](int32_t i) {
    const uint64_t low = others(i), high = others(i + 8);
    if ((low | high) == 0) return -1;
    return low != 0 ? wordScan::firstLane<uint8_t>(low) : 8 + wordScan::firstLane<uint8_t>(high);
  };
  constexpr int32_t blockBytes = 128;
  int32_t i = from;
  if (i + 16 <= to) {
    if (const int32_t lane = inPair(i); lane >= 0) return i + lane;
    i += 16;
  }
  for (; i + blockBytes <= to; i += blockBytes) {
    uint64_t any = 0;
    for (int32_t w = 0; w < blockBytes; w += 8) any |= others(i + w);
    if (any != 0) break;
  }
  for (; i + 16 <= to; i += 16) {
    if (const int32_t lane = inPair(i); lane >= 0) return i + lane;
  }
  if (i + 8 <= to) {
    if (const uint64_t word = others(i); word != 0) return i + wordScan::firstLane<uint8_t>(word);
    i += 8;
  }
  while (i < to && p[i] == value) i++;
  return i;
}

// The first index j >= from where three equal bytes p[j], p[j + 1], p[j + 2] lie inside
// count bytes, or count.
inline int32_t firstTriple(const uint8_t* p, int32_t from, int32_t count) {
  const int32_t last = count - 2;  // a triple starts before it
  int32_t j = from;
  for (; j + 10 <= count; j += 8) {
    const uint64_t middle = wordScan::load(p + j + 1);
    const uint64_t unequal = (wordScan::load(p + j) ^ middle) | (middle ^ wordScan::load(p + j + 2));
    const uint64_t flags = wordScan::zeroLanes<uint8_t>(unequal);
    if (flags != 0) return j + wordScan::firstLane<uint8_t>(flags);
  }
  for (; j < last; j++) {
    if (p[j] == p[j + 1] && p[j] == p[j + 2]) return j;
  }
  return count;
}

}  // namespace pendrel
