/*
 * Tests pixel conversion between display surfaces of 1, 2 and 4 bytes per pixel and sending depths
 * of 8, 16 and 24 bits. Single colours are first checked against fixed numbers through toIndex,
 * to565 and to888, and these functions then serve as the reference for the whole-rectangle reads.
 * The sampled reads are checked against positions worked out in the tests, then against samples of
 * a converted copy, and last through the comparison of display and copy. Colour table and
 * rendering are state of the converter, so a test sets them before the reads that depend on them.
 * Refused calls return -1, others the number of pixels or samples, or 0 or 1 for a comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/color_tables.h"
#include "screen/pixel_conversion.h"

namespace pendrel {
namespace {

// A surface with its own block, rows padded so that row bytes differ from width * size.
struct testSurface {
  // The slack after the last row gives sampled reads room when they run past the end of the bottom
  // row. Pass padding 0 where such samples must land on the first pixels of the next row; with the
  // default of 8 bytes they would land in the padding.
  testSurface(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t padding = 8)
      : block((width * bytesPerPixel + padding) * height + surfaceSlackBytes, 0) {
    // info.base points into this object's own block, so a copied testSurface would still address
    // the block of its source. The helpers therefore take surfaces by reference.
    info.base = block.data();
    info.bytesPerPixel = bytesPerPixel;
    info.rowBytes = width * bytesPerPixel + padding;
    info.width = width;
    info.height = height;
  }
  // memcpy stores the value in the machine's byte order without needing an aligned address or a
  // pointer cast.
  void put32(uint32_t x, uint32_t y, uint32_t value) { std::memcpy(pixelAddress(info, x, y), &value, 4); }
  void put16(uint32_t x, uint32_t y, uint16_t value) { std::memcpy(pixelAddress(info, x, y), &value, 2); }
  std::vector<uint8_t> block;
  screenInfo info;
};

// The overloads pick the writer from the pixel type of the input pointer, which lets the generic
// check lambdas below fill a copy of any depth with one call. The whole surface is written, so the
// input must hold width * height pixels without row padding.
int32_t setRectToScreenAny(const screenInfo& s, const uint8_t* in) {
  return setRectToScreen8to8(s, 0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height), in);
}
int32_t setRectToScreenAny(const screenInfo& s, const uint16_t* in) {
  return setRectToScreen16to16(s, 0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height), in);
}
int32_t setRectToScreenAny(const screenInfo& s, const uint32_t* in) {
  return setRectToScreen24to24(s, 0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height), in);
}

// gtest builds a new fixture for each test, so a rendering or display colour set in one test does
// not carry over to the next.
class conversionTest : public ::testing::Test {
 protected:
  // Must be declared before converter: members are initialised in declaration order, and converter
  // is built from *tables.
  std::unique_ptr<colorTables> tables = colorTables::create();
  pixelConverter converter{*tables};
};

// Colour cube entries sit at 35 * r + 5 * g + b, with r and g from 0 to 6 in steps of 42 and b
// from 0 to 4 in steps of 63. So r 1, g 2, b 3 is entry 48 with channels 42, 84 and 189, and the
// last cube entry is 244.
TEST_F(conversionTest, PaletteHoldsCubeGreysAndWhite) {
  const uint32_t* map = tables->globalMap;
  EXPECT_EQ(map[0], 0x000000u);
  EXPECT_EQ(map[35 * 6 + 5 * 6 + 4], (252u << 16) | (252u << 8) | 252u);  // 244
  EXPECT_EQ(map[35 * 1 + 5 * 2 + 3], (42u << 16) | (84u << 8) | 189u);
  // Eight greys from black to white in entries 246 to 253, each n * 255 / 7 rounded down: for n =
  // 3 that is 109.
  const uint32_t greys[8] = {0, 36, 72, 109, 145, 182, 218, 255};
  for (int n = 0; n < 8; n++) EXPECT_EQ(map[246 + n], greys[n] * 0x010101u) << n;
  // Entry 255 has its top byte set too, unlike the white in entry 253, which is 0x00FFFFFF.
  EXPECT_EQ(map[255], 0xFFFFFFFFu);
}

TEST_F(conversionTest, DepthEightIndicesOfKnownColours) {
  // Black gives cube entry 0 although entry 246 is black as well, while white and the middle greys
  // give grey entries: 128 goes to 250, which holds 145. Full red gives 175 = 35 * 5 and full
  // green 25 = 5 * 5, so both land on level 5 and not on the top level 6.
  struct { uint32_t r, g, b; uint8_t index; } cases[] = {
      {255, 255, 255, 253}, {0, 0, 0, 0}, {255, 0, 0, 175}, {0, 0, 255, 4}, {128, 128, 128, 250},
      {0, 255, 0, 25}, {32, 32, 32, 247}, {100, 200, 50, 35 * 2 + 5 * 5 + 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(converter.toIndex(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;
  }
  // Indices 245 and 254 are never produced.
  for (uint32_t i = 0; i < 512; i++) {
    EXPECT_NE(tables->colorMapConversion[i], 245);
    EXPECT_NE(tables->colorMapConversion[i], 254);
  }
}

TEST_F(conversionTest, DepthSixteenAndTwentyFourPacking) {
  EXPECT_EQ(converter.to565(255, 255, 255), 0xFFFF);
  // Worked through: 0x12 >> 3 is 2, 0x34 >> 2 is 13 and 0x56 >> 3 is 10, and 2 << 11 | 13 << 5 |
  // 10 is 0x11AA.
  EXPECT_EQ(converter.to565(0x12, 0x34, 0x56), 0x11AA);
  EXPECT_EQ(converter.to888(0x12, 0x34, 0x56), 0x123456u);
}

TEST_F(conversionTest, GreyAndReducedRenderings) {
  // Grey takes the plain mean of the channels: 30, 60, 90 gives 60 (0x3C), and 200, 100, 84 gives
  // 128, just enough for white at resolution 1. Resolution 6 keeps the top two bits of a channel
  // and spreads them by 0x55, so 0x7F becomes 0x55 and 0x80 becomes 0xAA. Resolution 3 keeps the
  // top bit. Resolution 1 without grey leaves the colour as it is.
  struct { int32_t resolution; bool grey; uint32_t r, g, b; uint32_t expected; } cases[] = {
      {1, true, 127, 127, 127, 0x000000},  {1, true, 128, 128, 128, 0xFFFFFF},
      {1, true, 200, 100, 84, 0xFFFFFF},   {8, true, 30, 60, 90, 0x3C3C3C},
      {6, false, 0x7F, 0x80, 0xFF, 0x55AAFF}, {6, false, 0x3F, 0x40, 0xC0, 0x0055FF},
      {3, false, 127, 128, 0, 0x00FF00},    {1, false, 12, 34, 56, 0x0C2238},
      {6, true, 0x80, 0x80, 0x80, 0xAAAAAA},
  };
  for (const auto& c : cases) {
    converter.setRendering(c.resolution, c.grey);
    EXPECT_EQ(converter.to888(c.r, c.g, c.b), c.expected) << c.resolution << " grey " << c.grey;
  }
}

TEST_F(conversionTest, ReducedColourSetsAtDepthEight) {
  // Counts follow from the levels per channel: four levels give 4 * 4 * 4 = 64 colours, two give
  // 8. The reduced colours must also stay apart in the palette, since two that shared an index
  // would lower the count.
  struct { int32_t resolution; bool grey; size_t colours; } cases[] = {
      {6, false, 64}, {3, false, 8}, {1, true, 2}, {8, true, 8},
  };
  for (const auto& c : cases) {
    converter.setRendering(c.resolution, c.grey);
    std::vector<bool> seen(256, false);
    // Steps of 5 still reach both ends, as 255 is 51 * 5, and hit every level of the reduced
    // renderings with 52 values per channel instead of 256.
    for (uint32_t r = 0; r < 256; r += 5)
      for (uint32_t g = 0; g < 256; g += 5)
        for (uint32_t b = 0; b < 256; b += 5) seen[converter.toIndex(r, g, b)] = true;
    size_t count = 0;
    for (bool s : seen) count += s;
    EXPECT_EQ(count, c.colours) << c.resolution;
  }
}

// Every full conversion against the single-pixel rule, over a rectangle inside a padded surface.
TEST_F(conversionTest, FullConversionsMatchThePixelRule) {
  testSurface s32(40, 20, 4), s16(40, 20, 2), s8(40, 20, 1);
  uint32_t colors[256];
  // The mask keeps the colours to 24 bits, which the 8to8 check below needs when it takes red as c
  // >> 16 without masking.
  for (uint32_t i = 0; i < 256; i++) colors[i] = (i * 0x9E3779B9u) & 0xFFFFFF;
  converter.setDisplayColors(colors);
  uint32_t seed = 7;
  for (uint32_t y = 0; y < 20; y++) {
    for (uint32_t x = 0; x < 40; x++) {
      seed = seed * 1103515245u + 12345u;
      s32.put32(x, y, seed | 0xFF000000u);  // the top byte is ignored
      s16.put16(x, y, static_cast<uint16_t>(seed >> 8));
      *pixelAddress(s8.info, x, y) = static_cast<uint8_t>(seed >> 16);
    }
  }
  // The display colours are set once, before this loop, while the rendering changes in each pass.
  // The 8to8 reads must therefore pick up a new rendering without the colours being set again.
  for (int32_t mode = 0; mode < 4; mode++) {
    const int32_t resolutions[4] = {8, 6, 3, 1};
    converter.setRendering(resolutions[mode], mode == 3);
    const int32_t x0 = 3, y0 = 2, w = 30, h = 15;
    std::vector<uint8_t> out8(w * h);
    std::vector<uint16_t> out16(w * h);
    std::vector<uint32_t> out32(w * h);
    auto rgb32 = [&](int x, int y, uint32_t& r, uint32_t& g, uint32_t& b) {
      uint32_t v;
      std::memcpy(&v, pixelAddress(s32.info, x, y), 4);
      r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    };
    auto rgb16 = [&](int x, int y, uint32_t& r, uint32_t& g, uint32_t& b) {
      uint16_t v;
      std::memcpy(&v, pixelAddress(s16.info, x, y), 2);
      // Widens 5 bits to 8 by repeating the top bits at the bottom, so that full scale stays full
      // scale: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
      auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
      // Five bits each from bits 10, 5 and 0. Bit 15 is left out, so pixels that have it set must
      // convert like those that do not.
      r = widen((v >> 10) & 31), g = widen((v >> 5) & 31), b = widen(v & 31);
    };
    // The output buffers are reused, so each read is checked before the next one overwrites it.
    // Asserting the count first keeps a refused read from being judged by old contents.
    ASSERT_EQ(getRectFromScreen32to8H(converter, s32.info, x0, y0, w, h, out8.data()), w * h);
    for (int i = 0; i < w * h; i++) {
      uint32_t r, g, b;
      // Output is packed without row gaps, so i splits into column i % w and row i / w: with w 30,
      // i = 31 is the surface pixel at 4, 3.
      rgb32(x0 + i % w, y0 + i / w, r, g, b);
      ASSERT_EQ(out8[i], converter.toIndex(r, g, b)) << "32to8 mode " << mode << " at " << i;
    }
    ASSERT_EQ(getRectFromScreen32to16H(converter, s32.info, x0, y0, w, h, out16.data()), w * h);
    for (int i = 0; i < w * h; i++) {
      uint32_t r, g, b;
      rgb32(x0 + i % w, y0 + i / w, r, g, b);
      ASSERT_EQ(out16[i], converter.to565(r, g, b)) << "32to16 mode " << mode << " at " << i;
    }
    ASSERT_EQ(getRectFromScreen32to24H(converter, s32.info, x0, y0, w, h, out32.data()), w * h);
    for (int i = 0; i < w * h; i++) {
      uint32_t r, g, b;
      rgb32(x0 + i % w, y0 + i / w, r, g, b);
      ASSERT_EQ(out32[i], converter.to888(r, g, b)) << "32to24 mode " << mode << " at " << i;
    }
    ASSERT_EQ(getRectFromScreen16to8H(converter, s16.info, x0, y0, w, h, out8.data()), w * h);
    for (int i = 0; i < w * h; i++) {
      uint32_t r, g, b;
      rgb16(x0 + i % w, y0 + i / w, r, g, b);
      ASSERT_EQ(out8[i], converter.toIndex(r, g, b)) << "16to8 mode " << mode << " at " << i;
    }
    ASSERT_EQ(getRectFromScreen16to16H(converter, s16.info, x0, y0, w, h, out16.data()), w * h);
    for (int i = 0; i < w * h; i++) {
      uint32_t r, g, b;
      rgb16(x0 + i % w, y0 + i / w, r, g, b);
      ASSERT_EQ(out16[i], converter.to565(r, g, b)) << "16to16 mode " << mode << " at " << i;
    }
    ASSERT_EQ(getRectFromScreen8to8H(converter, s8.info, x0, y0, w, h, out8.data()), w * h);
    for (int i = 0; i < w * h; i++) {
      // A 1-byte pixel is an index into the display's own colours, so its colour is looked up
      // first and then given to toIndex, which finds the index in the sending palette.
      const uint32_t c = colors[*pixelAddress(s8.info, x0 + i % w, y0 + i / w)];
      ASSERT_EQ(out8[i], converter.toIndex(c >> 16, (c >> 8) & 0xFF, c & 0xFF)) << "8to8 mode " << mode;
    }
  }
}

TEST_F(conversionTest, OneByteDisplayFollowsItsColourTableAndTheRendering) {
  testSurface s8(4, 1, 1);
  for (uint8_t i = 0; i < 4; i++) *pixelAddress(s8.info, i, 0) = i;
  converter.setDisplayColor(0, 255, 255, 255);
  converter.setDisplayColor(1, 255, 0, 0);
  converter.setDisplayColor(2, 0, 0, 255);
  converter.setDisplayColor(3, 128, 128, 128);
  uint8_t out[4];
  ASSERT_EQ(getRectFromScreen8to8H(converter, s8.info, 0, 0, 4, 1, out), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{253, 175, 4, 250}));
  // The colours are not set again here. Red and blue each have a mean of 85, below 128, and turn
  // black (0); the grey of 128 turns white (253).
  converter.setRendering(1, true);  // black and white
  ASSERT_EQ(getRectFromScreen8to8H(converter, s8.info, 0, 0, 4, 1, out), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{253, 0, 0, 253}));
}

TEST_F(conversionTest, FifteenBitDisplayPixelWithAllBitsSet) {
  testSurface s16(4, 1, 2);
  s16.put16(0, 0, 0x7FFF);
  uint16_t out16 = 0;
  uint32_t out24 = 0;
  ASSERT_EQ(getRectFromScreen16to16H(converter, s16.info, 0, 0, 1, 1, &out16), 1);
  // The five green bits must fill six: 31 widens to 255, and 255 >> 2 is 63. A mere shift would
  // leave the lowest green bit clear and give 0xFFDF.
  EXPECT_EQ(out16, 0xFFFF);
  uint8_t out8 = 0;
  ASSERT_EQ(getRectFromScreen16to8H(converter, s16.info, 0, 0, 1, 1, &out8), 1);
  EXPECT_EQ(out8, 253);
  // A 2-byte display has no 24-bit form.
  EXPECT_EQ(getRectFromScreen32to24H(converter, s16.info, 0, 0, 1, 1, &out24), -1);
}

// The sampled reads visit exactly the positions of the change detection, in order, and may
// read up to three pixels past the rectangle.
TEST_F(conversionTest, SampledReadsVisitThePhasedPositions) {
  const uint32_t width = 24, height = 14;
  testSurface copy32(width, height, 4, 0);
  testSurface copy16(width, height, 2, 0);
  testSurface copy8(width, height, 1, 0);
  // With width 24 below 64, the tag names one position in the 16-bit and 32-bit surfaces. In the
  // 8-bit surface it wraps after 4 rows, as row 4 starts at 256 and is stored as 0, so rows 4
  // apart look the same there.
  auto tag = [&](uint32_t x, uint32_t y) { return y * 64 + x; };
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      copy32.put32(x, y, tag(x, y));
      copy16.put16(x, y, static_cast<uint16_t>(tag(x, y)));
      *pixelAddress(copy8.info, x, y) = static_cast<uint8_t>(tag(x, y));
    }
  }
  struct { int32_t x, y, w, h, rowPhase, colPhase; } cases[] = {
      {0, 0, 24, 14, 0, 0}, {2, 1, 10, 9, 3, 1}, {5, 3, 7, 5, 1, 3}, {4, 0, 20, 13, 2, 2},
      {0, 0, 24, 4, 0, 0},  {21, 0, 3, 14, 3, 3},
      // The bottom row of a rectangle is reached by the row phase that lands on it.
      {2, 1, 10, 9, 0, 2},  {0, 10, 24, 4, 3, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> expected;
    // Row group k samples row rowPhase + 4 * k, and its first column moves one to the right with
    // each group, wrapping after 3. Rectangle 2, 1, 10, 9 with phases 3 and 1 samples x 3, 7, 11
    // in row 4 and x 4, 8, 12 in row 8, where 12 is already past the right edge.
    for (int32_t k = 0; c.rowPhase + 4 * k < c.h; k++) {
      const int32_t col = (c.colPhase + k) % 4;
      for (int32_t m = 0; 4 * m < c.w; m++) {
        // Past the end of a row the address formula runs on into the next row.
        const int32_t linear = (c.y + c.rowPhase + 4 * k) * static_cast<int32_t>(width) + c.x + col + 4 * m;
        // For the rectangle at x 21 with both phases 3, the first sample is at 3 * 24 + 21 + 3 =
        // 96, which is column 0 of row 4, tag 256.
        expected.push_back(tag(linear % width, linear / width));
      }
    }
    std::vector<uint32_t> got32(600);
    std::vector<uint16_t> got16(600);
    std::vector<uint8_t> got8(600);
    const int32_t n = static_cast<int32_t>(expected.size());
    // sampleCount takes no column phase: the phase shifts the samples of a row but does not change
    // how many there are.
    EXPECT_EQ(sampleCount(c.w, c.h, c.rowPhase), n);
    ASSERT_EQ(getRectFromScreen24to24Q(copy32.info, c.x, c.y, c.w, c.h, got32.data(), c.rowPhase, c.colPhase), n);
    ASSERT_EQ(getRectFromScreen16to16Q(copy16.info, c.x, c.y, c.w, c.h, got16.data(), c.rowPhase, c.colPhase), n);
    ASSERT_EQ(getRectFromScreen8to8Q(copy8.info, c.x, c.y, c.w, c.h, got8.data(), c.rowPhase, c.colPhase), n);
    for (int32_t i = 0; i < n; i++) {
      EXPECT_EQ(got32[i], expected[i]) << "case x=" << c.x << " sample " << i;
      EXPECT_EQ(got16[i], static_cast<uint16_t>(expected[i]));
      EXPECT_EQ(got8[i], static_cast<uint8_t>(expected[i]));
    }
    // The converting readers take the same samples.
    std::vector<uint32_t> converted(600);
    // Relies on the rendering of a new converter leaving 24-bit colours unchanged, so setRendering
    // must not be called earlier in this test.
    ASSERT_EQ(getRectFromScreen32to24QH(converter, copy32.info, c.x, c.y, c.w, c.h, converted.data(),
                                        c.rowPhase, c.colPhase), n);
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(converted[i], expected[i] & 0xFFFFFF);
  }
}

// What the change detection relies on: reading the display through a conversion samples
// exactly what reading a copy that holds the converted display samples, for every source
// form, sending depth and rendering. The surfaces have no row padding, so samples past a
// row's right end land on the same pixels in both.
TEST_F(conversionTest, ConvertedSamplesEqualSamplesOfTheConvertedCopy) {
  const uint32_t width = 24, height = 20;
  testSurface s32(width, height, 4, 0), s16(width, height, 2, 0), s8(width, height, 1, 0);
  uint32_t colors[256];
  for (uint32_t i = 0; i < 256; i++) colors[i] = (i * 0x6B43A9u) & 0xFFFFFF;
  converter.setDisplayColors(colors);
  uint32_t seed = 99;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      // The low bits of such a generator repeat after short periods, so the 16-bit and 8-bit
      // surfaces take theirs from higher up.
      seed = seed * 1103515245u + 12345u;
      s32.put32(x, y, seed);
      s16.put16(x, y, static_cast<uint16_t>(seed >> 12));
      *pixelAddress(s8.info, x, y) = static_cast<uint8_t>(seed >> 20);
    }
  }
  const struct { int32_t resolution; bool grey; } renderings[] = {{8, false}, {6, false}, {3, false},
                                                                  {1, true}, {8, true}, {6, true}};
  // These rectangles all end above row 19, the last one, so a sample that runs past the end of a
  // row still lands on a pixel of the surface and not in the slack.
  const struct { int32_t x, y, w, h, rowPhase, colPhase; } rects[] = {
      {0, 0, 24, 19, 0, 0}, {3, 2, 13, 9, 3, 1}, {5, 1, 7, 6, 2, 3}, {1, 0, 20, 17, 1, 2}};
  for (const auto& rendering : renderings) {
    converter.setRendering(rendering.resolution, rendering.grey);
    for (const auto& r : rects) {
      // Converts the whole display into a copy, then samples both with the same rectangle and
      // phases. pixelType is passed only for its type. An ASSERT inside the lambda returns from
      // the lambda alone, so the checks after a failed one still run.
      auto check = [&](auto convertWhole, auto sampleDisplay, auto sampleCopy, const testSurface& display,
                       auto pixelType, const char* form) {
        using Pixel = decltype(pixelType);
        testSurface copy(width, height, sizeof(Pixel), 0);
        std::vector<Pixel> converted(width * height);
        ASSERT_EQ(convertWhole(display.info, converted.data()), static_cast<int32_t>(width * height));
        ASSERT_EQ(setRectToScreenAny(copy.info, converted.data()), static_cast<int32_t>(width * height));
        std::vector<Pixel> fromDisplay(200), fromCopy(200);
        const int32_t n = sampleDisplay(display.info, r, fromDisplay.data());
        ASSERT_EQ(sampleCopy(copy.info, r, fromCopy.data()), n) << form;
        // Without this, a rectangle that yields no samples, or two calls both returning -1, would
        // pass with nothing compared.
        ASSERT_GT(n, 0);
        for (int32_t i = 0; i < n; i++) {
          ASSERT_EQ(fromDisplay[i], fromCopy[i]) << form << " rendering " << rendering.resolution << " grey "
                                                 << rendering.grey << " sample " << i;
        }
      };
      const pixelConverter& cv = converter;
      // These adapters give the readers the call shapes check expects. fn is captured by value
      // because it is a parameter that ends when the adapter returns, while the rest is captured
      // by reference and outlives the calls.
      auto whole = [&](auto fn) {
        return [&, fn](const screenInfo& s, auto* out) { return fn(cv, s, 0, 0, width, height, out); };
      };
      auto sampled = [&](auto fn) {
        return [&, fn](const screenInfo& s, const auto& q, auto* out) {
          return fn(cv, s, q.x, q.y, q.w, q.h, out, q.rowPhase, q.colPhase);
        };
      };
      auto stored = [&](auto fn) {
        return [fn](const screenInfo& s, const auto& q, auto* out) {
          return fn(s, q.x, q.y, q.w, q.h, out, q.rowPhase, q.colPhase);
        };
      };
      check(whole(getRectFromScreen32to8H), sampled(getRectFromScreen32to8QH), stored(getRectFromScreen8to8Q), s32,
            uint8_t{}, "32to8");
      check(whole(getRectFromScreen16to8H), sampled(getRectFromScreen16to8QH), stored(getRectFromScreen8to8Q), s16,
            uint8_t{}, "16to8");
      check(whole(getRectFromScreen8to8H), sampled(getRectFromScreen8to8QH), stored(getRectFromScreen8to8Q), s8,
            uint8_t{}, "8to8");
      check(whole(getRectFromScreen32to16H), sampled(getRectFromScreen32to16QH), stored(getRectFromScreen16to16Q),
            s32, uint16_t{}, "32to16");
      check(whole(getRectFromScreen16to16H), sampled(getRectFromScreen16to16QH), stored(getRectFromScreen16to16Q),
            s16, uint16_t{}, "16to16");
      check(whole(getRectFromScreen32to24H), sampled(getRectFromScreen32to24QH), stored(getRectFromScreen24to24Q),
            s32, uint32_t{}, "32to24");
    }
  }
}

// The comparison as the change detection makes it: a copy that holds the converted display
// agrees with it, and a change of the copy at one pixel is seen exactly when that pixel is a
// sample (past the rectangle's right edge included), for every source form, sending depth and
// rendering. A rectangle outside either surface gives -1.
TEST_F(conversionTest, SampledDifferenceSeesAChangeAtEverySampleAndNowhereElse) {
  const uint32_t width = 24, height = 20;
  testSurface s32(width, height, 4, 0), s16(width, height, 2, 0), s8(width, height, 1, 0);
  uint32_t colors[256];
  for (uint32_t i = 0; i < 256; i++) colors[i] = (i * 0x6B43A9u) & 0xFFFFFF;
  converter.setDisplayColors(colors);
  uint32_t seed = 7;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      seed = seed * 1103515245u + 12345u;
      s32.put32(x, y, seed);
      s16.put16(x, y, static_cast<uint16_t>(seed >> 12));
      *pixelAddress(s8.info, x, y) = static_cast<uint8_t>(seed >> 20);
    }
  }
  const struct { int32_t x, y, w, h, rowPhase, colPhase; } rects[] = {
      {0, 0, 24, 19, 0, 0}, {3, 2, 13, 9, 3, 1}, {5, 1, 7, 6, 2, 3}, {16, 0, 8, 17, 1, 2}, {0, 16, 24, 4, 3, 3}};
  for (const auto& rendering : {std::pair{8, false}, std::pair{6, true}}) {
    converter.setRendering(rendering.first, rendering.second);
    for (const auto& r : rects) {
      // Marks the sampled pixels by their place in the unpadded surface, with 3 spare entries for
      // samples past the last pixel. For the rectangle 3, 2, 13, 9 this includes pixel 16, 5, one
      // column beyond its right edge at 15.
      std::vector<bool> sampled(width * height + 3, false);
      for (int32_t k = 0; r.rowPhase + 4 * k < r.h; k++)
        for (int32_t m = 0; 4 * m < r.w; m++)
          sampled[(r.y + r.rowPhase + 4 * k) * width + r.x + (r.colPhase + k) % 4 + 4 * m] = true;
      auto check = [&](auto convertWhole, auto differs, const testSurface& display, auto pixelType, const char* form) {
        using Pixel = decltype(pixelType);
        SCOPED_TRACE(::testing::Message() << form << " rendering " << rendering.first << " grey " << rendering.second
                                          << " rect at " << r.x << "," << r.y);
        testSurface copy(width, height, sizeof(Pixel), 0);
        std::vector<Pixel> converted(width * height);
        ASSERT_EQ(convertWhole(converter, display.info, 0, 0, width, height, converted.data()),
                  static_cast<int32_t>(width * height));
        ASSERT_EQ(setRectToScreenAny(copy.info, converted.data()), static_cast<int32_t>(width * height));
        auto compare = [&] { return differs(converter, display.info, copy.info, r.x, r.y, r.w, r.h, r.rowPhase, r.colPhase); };
        // Has to hold before the loop below, which puts down a result of 1 to the single pixel it
        // changed.
        ASSERT_EQ(compare(), 0);
        for (uint32_t at = 0; at < width * height; at++) {
          // The copy has no row padding, so pixel at starts at byte at * sizeof(Pixel). Flipping
          // one bit changes the pixel, and flipping it again restores it, so each pass has just
          // one changed pixel.
          uint8_t* pixel = copy.block.data() + at * sizeof(Pixel);
          *pixel ^= 1;
          ASSERT_EQ(compare(), sampled[at] ? 1 : 0) << "changed pixel " << at % width << "," << at / width;
          *pixel ^= 1;
        }
        // Column r.x + 1 plus width - r.x columns ends at 25 for any r.x, one past the width of
        // 24.
        EXPECT_EQ(differs(converter, display.info, copy.info, r.x + 1, r.y, width - r.x, r.h, r.rowPhase, r.colPhase), -1);
        // Here the rectangle fits the display but not the copy, which is one row shorter, so both
        // surfaces have to be checked.
        testSurface smallCopy(width, height - 1, sizeof(Pixel), 0);
        EXPECT_EQ(differs(converter, display.info, smallCopy.info, 0, 0, width, height, 0, 0), -1);
      };
      check(getRectFromScreen32to8H, sampledDifference8, s32, uint8_t{}, "32to8");
      check(getRectFromScreen16to8H, sampledDifference8, s16, uint8_t{}, "16to8");
      check(getRectFromScreen8to8H, sampledDifference8, s8, uint8_t{}, "8to8");
      check(getRectFromScreen32to16H, sampledDifference16, s32, uint16_t{}, "32to16");
      check(getRectFromScreen16to16H, sampledDifference16, s16, uint16_t{}, "16to16");
      check(getRectFromScreen32to24H, sampledDifference24, s32, uint32_t{}, "32to24");
    }
  }
  // A copy of another pixel size does not fit.
  testSurface copy8(width, height, 1, 0);
  EXPECT_EQ(sampledDifference16(converter, s32.info, copy8.info, 0, 0, 8, 8, 0, 0), -1);
}

// A row group samples as long as its row lies inside the rectangle: a rectangle of h rows has
// samples at the row phases below h, so even the bottom rows are reached within 16 passes.
TEST_F(conversionTest, SampleRowsReachTheBottomOfTheRectangle) {
  testSurface s(16, 16, 4);
  uint32_t out[64];
  // A sampled row of 16 pixels gives 4 samples. Five rows at phase 0 reach rows 0 and 4, so 8
  // samples; two rows at phase 2 reach none. No rows or no sampled row gives 0, not the -1 of a
  // refusal.
  struct { int32_t h, rowPhase, samples; } cases[] = {
      {4, 0, 4}, {4, 3, 4}, {2, 1, 4}, {2, 2, 0}, {5, 3, 4}, {5, 0, 8}, {16, 3, 16}, {16, 0, 16}, {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getRectFromScreen32to24QH(converter, s.info, 0, 0, 16, c.h, out, c.rowPhase, 3), c.samples)
        << c.h << " rows, row phase " << c.rowPhase;
    EXPECT_EQ(sampleCount(16, c.h, c.rowPhase), c.samples);
  }
}

TEST_F(conversionTest, RectanglesOutsideTheSurfaceAreRefusedWithoutWriting) {
  testSurface s32(10, 8, 4), s16(10, 8, 2), s8(10, 8, 1);
  // The first two reach one column or row too far, and the last has an x + w of 0x80000010, beyond
  // int32_t: a sum that wrapped to a negative number would seem to fit.
  struct { int32_t x, y, w, h; } cases[] = {{1, 0, 10, 8}, {0, 1, 10, 8}, {-1, 0, 2, 2}, {0, -1, 2, 2},
                                            {0, 0, -1, 2}, {9, 7, 2, 1}, {0x7FFFFFF0, 0, 0x20, 1}};
  for (const auto& c : cases) {
    // One buffer serves as output for the different pixel sizes, and its fill pattern shows any
    // write by a refused read.
    std::vector<uint32_t> out(200, 0xABABABAB);
    auto* o8 = reinterpret_cast<uint8_t*>(out.data());
    auto* o16 = reinterpret_cast<uint16_t*>(out.data());
    EXPECT_EQ(getRectFromScreen32to8H(converter, s32.info, c.x, c.y, c.w, c.h, o8), -1);
    EXPECT_EQ(getRectFromScreen32to8QH(converter, s32.info, c.x, c.y, c.w, c.h, o8, 0, 0), -1);
    EXPECT_EQ(getRectFromScreen16to16H(converter, s16.info, c.x, c.y, c.w, c.h, o16), -1);
    EXPECT_EQ(getRectFromScreen16to8QH(converter, s16.info, c.x, c.y, c.w, c.h, o8, 1, 2), -1);
    EXPECT_EQ(getRectFromScreen8to8QH(converter, s8.info, c.x, c.y, c.w, c.h, o8, 1, 2), -1);
    EXPECT_EQ(getRectFromScreen8to8Q(s8.info, c.x, c.y, c.w, c.h, o8, 0, 0), -1);
    EXPECT_EQ(getRectFromScreen8to8(s8.info, c.x, c.y, c.w, c.h, o8), -1);
    EXPECT_EQ(setRectToScreen16to16(s16.info, c.x, c.y, c.w, c.h, o16), -1);
    for (uint32_t v : out) ASSERT_EQ(v, 0xABABABABu);
  }
  // A reader of another pixel size refuses the surface.
  uint8_t out[4];
  EXPECT_EQ(getRectFromScreen32to8H(converter, s16.info, 0, 0, 1, 1, out), -1);
  EXPECT_EQ(getRectFromScreen8to8(s32.info, 0, 0, 1, 1, out), -1);
}

// A band of a display holds rows firstRow .. firstRow + height - 1: reads inside it give what
// the same reads of the whole display give, samples past a row's end included; a rectangle
// reaching above or below it is refused.
TEST_F(conversionTest, ABandOfRowsReadsAsTheDisplayItHolds) {
  testSurface whole(12, 30, 4, 0);
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 12; ++x) whole.put32(x, y, (x * 21 + y * 7) << 8 | (y * 13 + x) << 16 | (x ^ y));
  const uint32_t top = 10, rows = 12;
  // Row 22 of the display is not in the band; zeroed slack follows row 21 instead. Samples that
  // run past the end of row 21 would thus differ from the whole display, so the sampled rectangle
  // below stays clear of that row.
  std::vector<uint8_t> bandBlock(whole.info.rowBytes * rows + surfaceSlackBytes, 0);
  std::memcpy(bandBlock.data(), pixelAddress(whole.info, 0, top), whole.info.rowBytes * rows);
  // The last field is the first row held. Coordinates stay those of the display, and base is the
  // address of row 10, so pixel 3, 12 lies two rows and 3 * 4 = 12 bytes into the block.
  const screenInfo band{bandBlock.data(), 4, whole.info.rowBytes, 12, rows, top};
  EXPECT_EQ(pixelAddress(band, 0, top), bandBlock.data());
  EXPECT_EQ(pixelAddress(band, 3, top + 2), bandBlock.data() + 2 * whole.info.rowBytes + 12);

  std::vector<uint16_t> fromWhole(200), fromBand(200);
  ASSERT_EQ(getRectFromScreen32to16H(converter, band, 2, 11, 9, 10, fromBand.data()), 90);
  ASSERT_EQ(getRectFromScreen32to16H(converter, whole.info, 2, 11, 9, 10, fromWhole.data()), 90);
  // Compares all 200 entries, which works because both vectors start as zeros and only the first
  // 90 are written. It has to come before the sampled reads, which reuse the vectors.
  EXPECT_EQ(fromBand, fromWhole);
  // 10 columns from column 2: the last samples run past the row into the next one.
  for (int32_t phase = 0; phase < 4; ++phase) {
    // At phase 3 the first group samples row 13 at columns 5, 9 and 13; the row has 12 columns, so
    // the last is column 1 of row 14, still inside the band.
    const int32_t n = getRectFromScreen32to16QH(converter, band, 2, 10, 10, 8, fromBand.data(), phase, phase);
    ASSERT_GT(n, 0);
    ASSERT_EQ(getRectFromScreen32to16QH(converter, whole.info, 2, 10, 10, 8, fromWhole.data(), phase, phase), n);
    EXPECT_TRUE(std::equal(fromBand.begin(), fromBand.begin() + n, fromWhole.begin())) << "phase " << phase;
  }
  EXPECT_TRUE(rectInsideSurface(band, 0, 10, 12, 12));
  EXPECT_FALSE(rectInsideSurface(band, 0, 9, 12, 2));    // from the row above the band
  EXPECT_FALSE(rectInsideSurface(band, 0, 21, 12, 2));   // into the row below it
  // Row 0 is below the height of 12 but above the band's first row, so a check against the height
  // alone would let it through.
  EXPECT_FALSE(rectInsideSurface(band, 0, 0, 1, 1));
  EXPECT_EQ(getRectFromScreen32to16H(converter, band, 0, 5, 2, 2, fromBand.data()), -1);
  EXPECT_EQ(sampledDifference16(converter, band, band, 0, 20, 4, 4, 0, 0), -1);
}

TEST_F(conversionTest, PlainCopiesRoundTripAndStayInsideTheRectangle) {
  testSurface s8(12, 9, 1), s16(12, 9, 2), s24(12, 9, 4);
  std::vector<uint8_t> in8(5 * 4);
  std::vector<uint16_t> in16(5 * 4);
  std::vector<uint32_t> in24(5 * 4);
  // The 8-bit values start at 1 because the count at the end takes nonzero bytes as written ones;
  // a 0 would go uncounted.
  for (int i = 0; i < 20; i++) in8[i] = static_cast<uint8_t>(i + 1), in16[i] = static_cast<uint16_t>(0x1000 + i),
                               in24[i] = 0x10000u + i;
  // The rectangle fills the bottom right corner, as 7 + 5 = 12 and 5 + 4 = 9, so a write that went
  // too far right would reach the padding, and one too far down the slack.
  ASSERT_EQ(setRectToScreen8to8(s8.info, 7, 5, 5, 4, in8.data()), 20);
  ASSERT_EQ(setRectToScreen16to16(s16.info, 7, 5, 5, 4, in16.data()), 20);
  ASSERT_EQ(setRectToScreen24to24(s24.info, 7, 5, 5, 4, in24.data()), 20);
  std::vector<uint8_t> out8(20);
  std::vector<uint16_t> out16(20);
  std::vector<uint32_t> out24(20);
  ASSERT_EQ(getRectFromScreen8to8(s8.info, 7, 5, 5, 4, out8.data()), 20);
  ASSERT_EQ(getRectFromScreen16to16(s16.info, 7, 5, 5, 4, out16.data()), 20);
  ASSERT_EQ(getRectFromScreen24to24(s24.info, 7, 5, 5, 4, out24.data()), 20);
  EXPECT_EQ(out8, in8);
  EXPECT_EQ(out16, in16);
  EXPECT_EQ(out24, in24);
  int touched = 0;
  // Goes over the whole block, which started as zeros, with its padding and slack, so a stray
  // nonzero byte anywhere in it raises the count above 20.
  for (uint8_t b : s8.block) touched += b != 0;
  EXPECT_EQ(touched, 20);  // nothing written into the padding or outside the rectangle
}

}  // namespace
}  // namespace pendrel
