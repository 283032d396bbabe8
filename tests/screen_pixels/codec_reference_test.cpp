// The encoders scan words and bit masks instead of single pixels; their output is part of the
// wire format, so it must equal, byte for byte, what plain pixel-by-pixel forms of the same
// rules give. The reference forms below are those plain forms and live here only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "screen/block_codec.h"
#include "screen/pixel_streams.h"
#include "screen/rle_codec.h"
#include "screen/tile_encoder.h"

namespace pendrel {
namespace {

using bytes = std::vector<uint8_t>;

// --- Reference forms -------------------------------------------------------------------------

void referenceCount(bytes& out, int32_t count, int32_t type) {
  for (; count > 0; count -= std::min(count, maxCommandCount)) {
    const int32_t part = std::min(count, maxCommandCount);
    uint8_t buffer[3];
    int32_t length = 0;
    appendCommand(buffer, &length, part, type);
    out.insert(out.end(), buffer, buffer + length);
  }
}

struct changeStreams {
  bytes commands;
  bytes changedBytes;  // the changed pixels as stored in memory
  int32_t changedCount = 0;
  bool operator==(const changeStreams&) const = default;
};

template <typename Pixel>
void appendPixel(bytes& out, Pixel pixel) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&pixel);
  out.insert(out.end(), raw, raw + sizeof pixel);
}

// Pixel by pixel: unchanged and changed pixels counted as they come; at depth 8 a single
// unchanged pixel followed by a change joins the changed ones.
template <typename Pixel>
changeStreams referenceChanges(const std::vector<Pixel>& newPixels, const std::vector<Pixel>& oldPixels) {
  changeStreams r;
  int32_t unchanged = 0, changed = 0;
  for (size_t i = 0; i < newPixels.size(); i++) {
    if (newPixels[i] == oldPixels[i]) {
      if (changed > 0 && (sizeof(Pixel) == 2 || unchanged == 1)) {
        referenceCount(r.commands, changed, commandChanged);
        changed = 0;
      }
      unchanged++;
      continue;
    }
    if (sizeof(Pixel) == 1 && unchanged == 1) {
      appendPixel(r.changedBytes, newPixels[i - 1]);
      r.changedCount++;
      changed++;
    } else if (unchanged > 0) {
      referenceCount(r.commands, unchanged, commandUnchanged);
    }
    unchanged = 0;
    appendPixel(r.changedBytes, newPixels[i]);
    r.changedCount++;
    changed++;
  }
  if (changed > 0) referenceCount(r.commands, changed, commandChanged);
  if (unchanged > 0) referenceCount(r.commands, unchanged, commandUnchanged);
  return r;
}

template <typename Pixel>
void referencePut(bytes& out, Pixel pixel) {
  if (sizeof(Pixel) == 2) out.push_back(static_cast<uint8_t>(pixel >> 8));
  out.push_back(static_cast<uint8_t>(pixel));
}

// From pixel to pixel: the equal ones from here (at most one command's count) fold when there
// are enough of them, otherwise the walk goes on past them as literals.
template <typename Pixel>
bytes referenceEqualPixels(const std::vector<Pixel>& pixels) {
  const int32_t count = static_cast<int32_t>(pixels.size());
  const int32_t shortest = sizeof(Pixel) == 1 ? 3 : 2;
  bytes out;
  auto flush = [&](int32_t from, int32_t to) {
    for (; from < to; from += maxCommandCount) {
      const int32_t part = std::min(to - from, maxCommandCount);
      referenceCount(out, part, commandUnchanged);
      for (int32_t i = from; i < from + part; i++) referencePut(out, pixels[i]);
    }
  };
  int32_t pending = 0;
  for (int32_t i = 0; i < count;) {
    int32_t n = 1;
    while (i + n < count && n < maxCommandCount && pixels[i + n] == pixels[i]) n++;
    if (n >= shortest) {
      flush(pending, i);
      referenceCount(out, n, commandChanged);
      referencePut(out, pixels[i]);
      pending = i + n;
    }
    i += n;
  }
  flush(pending, count);
  return out;
}

uint32_t referenceHash(const uint8_t* p) {
  return ((40543u * ((((static_cast<uint32_t>(p[0]) << 4) ^ p[1]) << 4) ^ p[2])) >> 4) & 0xFFF;
}

// Byte by byte: a run of 16 or more, else a match of 3 or more at the last position with the
// same hash (below 32768 and at most 4095 back), else a literal; stored when that is no shorter.
bytes referenceBlock(const bytes& input) {
  const int32_t length = static_cast<int32_t>(input.size());
  std::vector<uint16_t> table(4096, 0xFFFF);
  bytes out = {0x40, 0, 0};
  size_t controlAt = 1;
  uint32_t control = 0;
  int32_t items = 0, x = 0;
  while (x < length && static_cast<int32_t>(out.size()) <= length) {
    if (items == 16) {
      out[controlAt] = static_cast<uint8_t>(control >> 8);
      out[controlAt + 1] = static_cast<uint8_t>(control);
      controlAt = out.size();
      out.insert(out.end(), {0, 0});
      control = 0;
      items = 0;
    }
    control <<= 1;
    items++;
    int32_t run = 1;
    while (x + run < length && run < 4095 && input[x + run] == input[x]) run++;
    if (run >= 16) {
      out.insert(out.end(), {0, static_cast<uint8_t>((run - 16) >> 8), static_cast<uint8_t>(run - 16), input[x]});
      x += run;
      control |= 1;
      continue;
    }
    if (x + 2 < length) {
      const uint32_t h = referenceHash(&input[x]);
      const int32_t p = table[h];
      table[h] = static_cast<uint16_t>(x);
      if (p != 0xFFFF && p < 32768 && x - p <= 4095) {
        int32_t count = 0;
        while (count < 18 && x + count < length && input[p + count] == input[x + count]) count++;
        if (count >= 3) {
          const uint32_t item = (static_cast<uint32_t>(x - p) << 4) + static_cast<uint32_t>(count - 3);
          out.insert(out.end(), {static_cast<uint8_t>(item >> 8), static_cast<uint8_t>(item)});
          x += count;
          control |= 1;
          continue;
        }
      }
    }
    out.push_back(input[x++]);
  }
  control <<= (16 - items);
  out[controlAt] = static_cast<uint8_t>(control >> 8);
  out[controlAt + 1] = static_cast<uint8_t>(control);
  if (static_cast<int32_t>(out.size()) <= length) return out;
  bytes stored = {0x80};
  stored.insert(stored.end(), input.begin(), input.end());
  return stored;
}

// Byte by byte: literals up to the next three equal bytes, then the whole run.
bytes referenceRle(const bytes& input) {
  const int32_t length = static_cast<int32_t>(input.size());
  bytes out;
  int32_t x = 0;
  while (x < length) {
    int32_t runAt = x;
    while (runAt + 2 < length && !(input[runAt] == input[runAt + 1] && input[runAt] == input[runAt + 2])) runAt++;
    if (runAt + 2 >= length) runAt = length;
    for (; x < runAt; x += std::min(runAt - x, 127)) {
      out.push_back(static_cast<uint8_t>(std::min(runAt - x, 127)));
      out.insert(out.end(), input.begin() + x, input.begin() + x + std::min(runAt - x, 127));
    }
    if (runAt == length) break;
    const uint8_t v = input[runAt];
    int32_t n = 3;
    while (runAt + n < length && input[runAt + n] == v) n++;
    if (n < 256 && v == 0) out.insert(out.end(), {0x00, static_cast<uint8_t>(n)});
    else if (n < 256 && v == 0x20) out.insert(out.end(), {0x82, static_cast<uint8_t>(n)});
    else if (n >= 256) out.insert(out.end(), {0x81, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), v});
    else if (n >= 128) out.insert(out.end(), {0x80, static_cast<uint8_t>(n), v});
    else out.insert(out.end(), {static_cast<uint8_t>(0x80 | n), v});
    x = runAt + n;
  }
  return out;
}

// --- Inputs ----------------------------------------------------------------------------------

struct randomSource {
  uint32_t seed;
  uint32_t next() { return (seed = seed * 1664525u + 1013904223u) >> 8; }
  uint32_t below(uint32_t n) { return next() % n; }
};

// Stretches of (value, length) one after the other.
template <typename Value>
std::vector<Value> stretches(const std::vector<std::pair<uint32_t, int32_t>>& parts) {
  std::vector<Value> out;
  for (const auto& [value, length] : parts) {
    out.insert(out.end(), static_cast<size_t>(length), static_cast<Value>(value));
  }
  return out;
}

// Random stretches of lengths 1 to longest, values from an alphabet of the given size (a
// stretch may repeat the value before it, which makes longer ones).
template <typename Value>
std::vector<Value> randomStretches(randomSource& random, int32_t count, uint32_t alphabet, int32_t longest) {
  std::vector<Value> out;
  while (static_cast<int32_t>(out.size()) < count) {
    const auto value = static_cast<Value>(random.below(alphabet) * 0x9E37u);
    const int32_t left = count - static_cast<int32_t>(out.size());
    const int32_t length = std::min(1 + static_cast<int32_t>(random.below(longest)), left);
    out.insert(out.end(), static_cast<size_t>(length), value);
  }
  return out;
}

// Pixel sequences that hit the edges of the scans: stretches of the lengths around the
// thresholds, the word and mask widths and one command's count, at the start, in the middle
// and at the end; the tile sizes of the screen's edges; all equal, all different, alternating
// and random content.
template <typename Pixel>
std::vector<std::vector<Pixel>> edgePixelSequences() {
  std::vector<std::vector<Pixel>> all;
  const int32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 66, 127, 128, 129};
  for (int32_t n : lengths) {
    all.push_back(stretches<Pixel>({{7, n}}));
    all.push_back(stretches<Pixel>({{7, n}, {9, 1}, {5, 3}}));
    all.push_back(stretches<Pixel>({{1, 1}, {2, 2}, {7, n}}));
    for (int32_t at : {61, 62, 63, 64, 65, 126, 127}) all.push_back(stretches<Pixel>({{3, at}, {4, n}, {3, 70}}));
    std::vector<Pixel> different(static_cast<size_t>(n) + 70);
    for (size_t i = 0; i < different.size(); i++) different[i] = static_cast<Pixel>(i * 37 + 1);
    for (int32_t k = 0; k < n; k++) different[40 + k] = 5;  // one run among literals
    all.push_back(different);
  }
  for (int32_t n : {65533, 65534, 65535, 65536, 65537, 65538, 131070, 131071, 131072}) {
    all.push_back(stretches<Pixel>({{6, n}}));
    all.push_back(stretches<Pixel>({{1, 1}, {6, n}, {2, 1}}));
  }
  std::vector<Pixel> longLiterals(140000);
  for (size_t i = 0; i < longLiterals.size(); i++) longLiterals[i] = static_cast<Pixel>(i % 2 == 0 ? i / 2 : ~i);
  all.push_back(longLiterals);
  all.push_back({});
  std::vector<Pixel> alternating(116 * 96);
  for (size_t i = 0; i < alternating.size(); i++) alternating[i] = static_cast<Pixel>(i % 2 == 0 ? 1 : 2);
  all.push_back(alternating);
  all.push_back(stretches<Pixel>({{0xFF, 116 * 48}}));
  randomSource random{12345};
  for (int32_t count : {116 * 96, 116 * 48, 164 * 164, 200}) {
    for (uint32_t alphabet : {2u, 3u, 16u, 4096u}) {
      for (int32_t longest : {1, 2, 3, 6, 40, 300}) {
        all.push_back(randomStretches<Pixel>(random, count, alphabet, longest));
      }
    }
  }
  return all;
}

template <typename Pixel>
changeStreams changes(const std::vector<Pixel>& newPixels, const std::vector<Pixel>& oldPixels) {
  const int32_t n = static_cast<int32_t>(newPixels.size());
  bytes commands(changeStreamBound(n));
  std::vector<Pixel> changed(static_cast<size_t>(n) + 1);
  int32_t commandLength = -1, changedCount = -1;
  const Pixel* result;
  if constexpr (sizeof(Pixel) == 1) {
    result = compactUnchangedPixels8(n, newPixels.data(), oldPixels.data(), commands.data(), changed.data(),
                                     &commandLength, &changedCount);
  } else {
    result = compactUnchangedPixels16(n, newPixels.data(), oldPixels.data(), commands.data(), changed.data(),
                                      &commandLength, &changedCount);
    changedCount /= 2;
  }
  changeStreams r;
  r.commands.assign(commands.begin(), commands.begin() + commandLength);
  r.changedBytes.resize(sizeof(Pixel) * static_cast<size_t>(changedCount));
  if (changedCount > 0) std::memcpy(r.changedBytes.data(), result, r.changedBytes.size());
  r.changedCount = changedCount;
  return r;
}

// The new pixels that make the given stretches of unchanged (even places) and changed (odd
// places) pixels against a copy of the old ones.
template <typename Pixel>
std::vector<Pixel> changedIn(const std::vector<Pixel>& oldPixels, const std::vector<int32_t>& alternatingLengths) {
  std::vector<Pixel> out = oldPixels;
  size_t at = 0;
  for (size_t k = 0; k < alternatingLengths.size() && at < out.size(); k++) {
    for (int32_t i = 0; i < alternatingLengths[k] && at < out.size(); i++, at++) {
      if (k % 2 == 1) out[at] = static_cast<Pixel>(out[at] ^ (1 + at % 5));
    }
  }
  return out;
}

template <typename Pixel>
void expectChangeStreamsLikeTheReference() {
  randomSource random{777};
  std::vector<std::pair<std::vector<Pixel>, std::vector<Pixel>>> cases;
  const std::vector<Pixel> black(164 * 164, 0);
  std::vector<Pixel> picture(164 * 164);
  for (auto& p : picture) p = static_cast<Pixel>(random.next());
  cases.push_back({picture, black});   // a first picture: everything changed
  cases.push_back({black, black});     // nothing changed
  // Lone and short unchanged and changed stretches at the start, inside and at the end,
  // around the word widths and the two-word steps.
  const std::vector<std::vector<int32_t>> layouts = {
      {1, 5, 1, 5, 1}, {0, 1, 1, 1, 1, 1, 1}, {0, 7, 1}, {1, 7}, {2, 3, 2, 3, 2},
      {0, 3, 1, 3, 2, 3, 3, 3}, {15, 1, 16, 1, 17, 1}, {7, 8, 9, 16, 17, 31, 33}, {0, 26895, 1}, {26895, 1},
      {0, 1, 26895}, {1, 26895}, {3, 26893}, {26893, 3}};
  for (const auto& layout : layouts) {
    cases.push_back({changedIn(picture, layout), picture});
  }
  for (int32_t count : {116 * 96, 116 * 48}) {
    std::vector<Pixel> old(picture.begin(), picture.begin() + count);
    std::vector<int32_t> alternating(static_cast<size_t>(count), 1);
    cases.push_back({changedIn(old, alternating), old});
    for (int32_t longest : {2, 4, 12, 70}) {
      std::vector<int32_t> layout;
      for (int32_t total = 0; total < count; total += layout.back()) {
        layout.push_back(1 + static_cast<int32_t>(random.below(longest)));
      }
      cases.push_back({changedIn(old, layout), old});
    }
  }
  // Unchanged and changed stretches beyond one command's count.
  const std::vector<Pixel> wide(140000, 3);
  cases.push_back({changedIn(wide, {70000, 70000}), wide});
  cases.push_back({changedIn(wide, {1, 65536, 1, 65537}), wide});
  cases.push_back({changedIn(wide, {0, 65535, 65535, 1}), wide});
  for (const auto& [newPixels, oldPixels] : cases) {
    ASSERT_EQ(changes(newPixels, oldPixels), referenceChanges(newPixels, oldPixels))
        << sizeof(Pixel) * 8 << " bits, " << newPixels.size() << " pixels";
  }
}

TEST(codecReferenceTest, ChangeStreamsEqualThePixelByPixelForm) {
  expectChangeStreamsLikeTheReference<uint8_t>();
  expectChangeStreamsLikeTheReference<uint16_t>();
}

template <typename Pixel>
bytes equalPixels(const std::vector<Pixel>& pixels) {
  const int32_t n = static_cast<int32_t>(pixels.size());
  bytes out(pixelStreamBound(n, 2));
  int32_t length = -1;
  if constexpr (sizeof(Pixel) == 1) compressEqualPixels8(pixels.data(), n, out.data(), &length);
  else compressEqualPixels16(pixels.data(), 2 * n, out.data(), &length);
  out.resize(static_cast<size_t>(length));
  return out;
}

TEST(codecReferenceTest, PixelStreamsEqualThePixelByPixelForm) {
  for (const auto& pixels : edgePixelSequences<uint8_t>()) {
    ASSERT_EQ(equalPixels(pixels), referenceEqualPixels(pixels)) << "8 bits, " << pixels.size() << " pixels";
  }
  for (const auto& pixels : edgePixelSequences<uint16_t>()) {
    ASSERT_EQ(equalPixels(pixels), referenceEqualPixels(pixels)) << "16 bits, " << pixels.size() << " pixels";
  }
}

// Byte strings for the two codecs: the pixel sequences as bytes (up to the codecs' 65535),
// and what only they meet: runs around 16 and the longest run, matches near the window's reach
// and the input's end, repeats before and after the positions from which nothing is matched.
std::vector<bytes> codecInputs() {
  std::vector<bytes> all;
  for (const auto& pixels : edgePixelSequences<uint8_t>()) {
    if (pixels.size() <= 65535) all.push_back(pixels);
  }
  for (const auto& pixels : edgePixelSequences<uint16_t>()) {
    if (2 * pixels.size() > 65535) continue;
    bytes raw(2 * pixels.size());
    if (!raw.empty()) std::memcpy(raw.data(), pixels.data(), raw.size());
    all.push_back(raw);
  }
  for (int32_t n : {14, 15, 16, 17, 18, 4094, 4095, 4096, 4110, 4111, 4112, 8190, 8191}) {
    all.push_back(stretches<uint8_t>({{0x41, n}}));
    all.push_back(stretches<uint8_t>({{1, 1}, {0x20, n}, {2, 1}}));
    all.push_back(stretches<uint8_t>({{0, n}, {9, 2}}));
  }
  const std::string phrase = "quick brown fox ";  // repeats 1, 2 and 18+ bytes long
  for (int32_t gap : {4070, 4077, 4078, 4079, 4080, 4090}) {
    bytes b(phrase.begin(), phrase.end());
    for (int32_t i = 0; i < gap; i++) b.push_back(static_cast<uint8_t>(i * 131 + 7));
    b.insert(b.end(), phrase.begin(), phrase.end());  // 16 + gap back: within reach or not
    all.push_back(b);
  }
  for (int32_t tail = 0; tail < 24; tail++) {
    bytes b = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'};
    for (int32_t i = 0; i < tail; i++) b.push_back(b[static_cast<size_t>(i)]);  // a match running into the end
    all.push_back(b);
  }
  // A repeat of four bytes exactly 4095 back whose first copy lies at, just before or just
  // after the last position that may be matched; the zeros around the copies go as runs,
  // which are never hashed, so nothing else takes the copy's place in the table.
  for (int32_t first : {32766, 32767, 32768}) {
    bytes b(static_cast<size_t>(first), 0);
    b.insert(b.end(), {250, 251, 252, 253});
    b.insert(b.end(), 4091, 0);
    b.insert(b.end(), {250, 251, 252, 253});
    b.insert(b.end(), 20, 0);
    all.push_back(b);
  }
  randomSource random{99};
  for (int32_t length : {32760, 32768, 32790, 36862, 36863, 36864, 36900, 40000, 65535}) {
    bytes b(static_cast<size_t>(length));
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i % 700 < 350 ? (i * 7) % 251 : random.below(4));
    all.push_back(b);
    all.push_back(randomStretches<uint8_t>(random, length, 256, 3));
  }
  for (uint32_t alphabet : {2u, 4u, 256u}) {
    for (int32_t longest : {1, 3, 5, 20}) all.push_back(randomStretches<uint8_t>(random, 26896, alphabet, longest));
  }
  return all;
}

TEST(codecReferenceTest, BlockAndRleCodecsEqualTheByteByByteForm) {
  for (const bytes& input : codecInputs()) {
    const int32_t n = static_cast<int32_t>(input.size());
    bytes out(std::max(compressBlockBound(n), compressRleBound(n)));
    const int32_t blockLength = compress_block(input.data(), out.data(), n);
    ASSERT_EQ(bytes(out.begin(), out.begin() + blockLength), referenceBlock(input)) << n << " bytes";
    const int32_t rleLength = compress_rle(input.data(), out.data(), n);
    ASSERT_EQ(bytes(out.begin(), out.begin() + rleLength), referenceRle(input)) << n << " bytes";
  }
}

// Depth 24 splits new XOR old into the red, green and blue planes, each stored or packed
// behind its length.
TEST(codecReferenceTest, DepthTwentyFourPlanesEqualThePixelByPixelForm) {
  tileEncoder encoder(164 * 164);
  bytes message(tileEncoder::messageBound(164 * 164));
  randomSource random{4242};
  const std::pair<int32_t, int32_t> sizes[] = {{164, 164}, {116, 96}, {116, 48}, {1, 1}, {63, 1}, {65, 2}};
  for (const auto& [width, height] : sizes) {
    const int32_t count = width * height;
    std::vector<uint32_t> newPixels(static_cast<size_t>(count)), oldPixels(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
      newPixels[static_cast<size_t>(i)] = i % 9 < 5 ? 0xFFFFFF : random.next();
      oldPixels[static_cast<size_t>(i)] = i % 4 == 0 ? newPixels[static_cast<size_t>(i)] : random.next() & 0xFF00FF;
    }
    for (int32_t level : {levelStored, levelBlock, levelRle}) {
      const tilePlacement place{8, 16, width, height, 1, true, level};
      const int32_t length = encoder.encodeTile24(place, newPixels.data(), oldPixels.data(), message.data(),
                                                  static_cast<int32_t>(message.size()));
      tileHeader header;
      header.x = 8;
      header.y = 16;
      header.width = width;
      header.height = height;
      header.depth = 24;
      header.extended = true;
      header.level = level;
      bytes expected(maxTileHeaderLength);
      expected.resize(static_cast<size_t>(writeTileHeader(expected.data(), header)));
      expected.insert(expected.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
      for (int32_t shift : {16, 8, 0}) {
        bytes plane(newPixels.size());
        for (size_t i = 0; i < plane.size(); i++) {
          plane[i] = static_cast<uint8_t>((newPixels[i] ^ oldPixels[i]) >> shift);
        }
        if (level != levelStored) {
          plane = level == levelBlock ? referenceBlock(plane) : referenceRle(plane);
          const auto packed = static_cast<uint16_t>(plane.size());
          expected.insert(expected.end(), {static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)});
        }
        expected.insert(expected.end(), plane.begin(), plane.end());
      }
      ASSERT_GT(length, 0);
      ASSERT_EQ(bytes(message.begin(), message.begin() + length), expected)
          << width << "x" << height << " level " << level;
    }
  }
}

}  // namespace
}  // namespace pendrel
