/*
 * Checks picture halving, doubling and zoom-surface drawing against values worked out by hand or
 * by a plain loop. Most pictures are small enough to follow pixel by pixel, and several calls pass
 * one buffer as both source and destination, because the resizers must work in place. The 8-bit
 * pictures hold palette indices, so halving them needs the blend table from colorTables, while the
 * 16 and 24-bit forms average the channels directly. The later tests cover the functions that pick
 * the number of steps from a scale of 1, 2, 4 or 8.
 */
#include <gtest/gtest.h>

#include <vector>

#include "screen/color_tables.h"
#include "screen/zoom.h"

#include "screen/screen_info.h"

namespace pendrel {
namespace {

TEST(zoomTest, BlendTableOfKnownPairs) {
  const auto tables = colorTables::create();
  EXPECT_EQ(tables->blend(253, 253), 253);
  EXPECT_EQ(tables->blend(0, 253), 249);
  EXPECT_EQ(tables->blend(253, 0), 249);
  EXPECT_EQ(tables->blend(175, 175), 175);  // pure red stays red
  for (int a = 0; a < 256; a++) {
    // Halving may meet a pair in either order, so the table has to be symmetric over all 65536
    // index pairs.
    for (int b = 0; b < 256; b++) ASSERT_EQ(tables->blend(a, b), tables->blend(b, a));
  }
}

TEST(zoomTest, HalvingAveragesEachDepth) {
  const auto tables = colorTables::create();
  // Two white and two black pixels: red and blue give 62/4 = 15 and green gives 126/4 = 31, which
  // pack to 0x7BEF.
  const uint16_t in16[4] = {0xFFFF, 0x0000, 0x0000, 0xFFFF};
  uint16_t out16 = 0;
  shrinkBitmap16to16(2, 2, in16, &out16);
  EXPECT_EQ(out16, 0x7BEF);
  const uint16_t channels16[4] = {(4 << 11) | (8 << 5) | 3, (4 << 11) | (9 << 5) | 3, (5 << 11) | (8 << 5) | 4,
                                  (6 << 11) | (10 << 5) | 5};
  shrinkBitmap16to16(2, 2, channels16, &out16);
  EXPECT_EQ(out16, (4 << 11) | (8 << 5) | 3);  // (19/4, 35/4, 15/4) truncated
  // The top byte of the first pixel is set but must not reach the result. Blue adds up to 403,
  // more than a byte holds, so a sum kept in packed form would spill into green. The result is
  // 0x0C1864.
  const uint32_t in24[4] = {0xFF102030, 0x00102031, 0x00112233, 0x000000FF};
  uint32_t out24 = 0;
  shrinkBitmap24to24(2, 2, in24, &out24);
  EXPECT_EQ(out24, ((0x10 + 0x10 + 0x11 + 0) / 4u << 16) | ((0x20 + 0x20 + 0x22) / 4u << 8) |
                       ((0x30 + 0x31 + 0x33 + 0xFF) / 4u));
  const uint8_t in8[4] = {0, 253, 0, 253};
  uint8_t out8 = 0;
  shrinkBitmap8to8(*tables, 2, 2, in8, &out8);
  // A 0 is paired with a 253 first, giving 249 twice, and those two results are then blended.
  // Pairing equal indices first would take another path through the table.
  EXPECT_EQ(out8, tables->blend(249, 249));
}

TEST(zoomTest, HalvingSizesDropTheOddEdge) {
  // 5 x 3: only columns 0..3 and rows 0..1 are used.
  std::vector<uint16_t> picture(15, 0);
  for (int x = 0; x < 5; x++) picture[2 * 5 + x] = 0xFFFF;  // row 2 is dropped
  for (int y = 0; y < 3; y++) picture[y * 5 + 4] = 0xFFFF;  // column 4 is dropped
  picture[0] = 0xFFFF;
  std::vector<uint16_t> out(2, 0x1234);
  shrinkBitmap16to16(5, 3, picture.data(), out.data());
  // One white pixel among three black ones: 31/4 = 7 and 63/4 = 15, truncated. White from the
  // dropped row or column would raise these values or make out[1] nonzero.
  EXPECT_EQ(out[0], (7 << 11) | (15 << 5) | 7);
  EXPECT_EQ(out[1], 0);

  // A 164 x 164 section halved three times in place is 20 x 20, each pixel the average of its block.
  std::vector<uint32_t> section(164 * 164);
  // Pixels within an 8 x 8 block are equal, so averaging loses nothing to truncation. The largest
  // green value is 20 * 3 = 60, well within its byte.
  for (int y = 0; y < 164; y++)
    for (int x = 0; x < 164; x++) section[y * 164 + x] = static_cast<uint32_t>((x / 8) * 3) << 8 | (y / 8);
  int32_t w = 164, h = 164;
  // The sizes go 164, 82, 41, 20. Each pass leaves its rows packed at the new width, so the next
  // call must be given the halved sizes. The odd 41 loses its last column and row, which came from
  // pixels 160 to 163.
  for (int i = 0; i < 3; i++, w /= 2, h /= 2) shrinkBitmap24to24(w, h, section.data(), section.data());
  ASSERT_EQ(w, 20);
  ASSERT_EQ(h, 20);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(section[y * 20 + x], static_cast<uint32_t>(x * 3) << 8 | y);
}

TEST(zoomTest, DoublingInPlaceMakesTwoByTwoBlocks) {
  std::vector<uint8_t> one = {42, 0, 0, 0};
  expandBitmap8to8(1, 1, one.data(), one.data());
  EXPECT_EQ(one, (std::vector<uint8_t>{42, 42, 42, 42}));

  std::vector<uint16_t> picture(6 * 4, 0);
  for (int i = 0; i < 6; i++) picture[i] = static_cast<uint16_t>(100 + i);  // 3 x 2 at the start
  // The buffer must already have room for four times the pixels. Source pixel 1 lands on indices
  // 2, 3, 8 and 9, so writing from the front would destroy source pixel 2 before it was read.
  expandBitmap16to16(3, 2, picture.data(), picture.data());
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) ASSERT_EQ(picture[y * 6 + x], 100 + (y / 2) * 3 + x / 2) << x << "," << y;

  // Doubling then halving gives the picture back.
  const auto tables = colorTables::create();
  // This relies on blend(c, c) returning c for the six indices used here.
  std::vector<uint8_t> small = {0, 4, 175, 253, 250, 25};
  std::vector<uint8_t> big(24);
  expandBitmap8to8(3, 2, small.data(), big.data());
  std::vector<uint8_t> back(6);
  shrinkBitmap8to8(*tables, 6, 4, big.data(), back.data());
  EXPECT_EQ(back, small);
}

// The zoom surface ends up holding the section at full size, each tile pixel a scale x scale
// block at scale times the tile's place; at scale 8 it is left as it was.
TEST(zoomTest, ZoomSurfaceReceivesTheEnlargedTile) {
  for (int32_t scale : {1, 2, 4, 8}) {
    std::vector<uint16_t> block(32 * 24 + 8, 0xEEEE);
    const screenInfo zoom{reinterpret_cast<uint8_t*>(block.data()), 2, 32 * 2, 32, 24};
    const int32_t x = 1, y = 2, w = 3, h = 2;  // tile coordinates
    const std::vector<uint16_t> tile = {1, 2, 3, 4, 5, 6};
    // Scale 4 needs the most scratch space of the scales that draw: 12 x 8 = 96 pixels.
    std::vector<uint16_t> scratch(16 * 6);
    ASSERT_TRUE(updateZoomSurface16(zoom, scale, x, y, w, h, tile.data(), scratch.data())) << scale;
    for (int32_t row = 0; row < 24; row++) {
      for (int32_t col = 0; col < 32; col++) {
        // At scale 4 the tile covers columns 4 to 15 and rows 8 to 15. Column 9 of row 13 then
        // maps to tile index (3 - 2) * 3 + (2 - 1) = 4, whose value is 5.
        const bool inside = scale != 8 && col >= scale * x && col < scale * (x + w) && row >= scale * y &&
                            row < scale * (y + h);
        const uint16_t expected =
            inside ? tile[(row / scale - y) * w + (col / scale - x)] : static_cast<uint16_t>(0xEEEE);
        ASSERT_EQ(block[row * 32 + col], expected) << "scale " << scale << " at " << col << "," << row;
      }
    }
  }
  std::vector<uint8_t> small(8 * 8);
  const screenInfo zoom8{small.data(), 1, 8, 8, 8};
  const uint8_t tile[4] = {1, 2, 3, 4};
  uint8_t scratch[64];
  EXPECT_TRUE(updateZoomSurface8(zoom8, 4, 1, 1, 1, 1, tile, scratch));
  EXPECT_FALSE(updateZoomSurface8(zoom8, 4, 1, 1, 2, 2, tile, scratch));  // 8 x 8 at (4, 4) does not fit
  // A scale of 3 is refused even though the enlarged tile would fit.
  EXPECT_FALSE(updateZoomSurface8(zoom8, 3, 0, 0, 1, 1, tile, scratch));
}

TEST(zoomTest, ShrinkForScaleHalvesAsOftenAsTheFactorSays) {
  const auto tables = colorTables::create();
  struct { int32_t scale, width, height; } cases[] = {{1, 164, 164}, {2, 82, 82}, {4, 41, 41}, {8, 20, 20}};
  for (const auto& c : cases) {
    std::vector<uint8_t> p8(164 * 164, 253);
    std::vector<uint16_t> p16(164 * 164, 0x1234);
    std::vector<uint32_t> p24(164 * 41, 0x102030);
    int32_t w = 164, h = 164;
    shrinkForScale8(*tables, c.scale, &w, &h, p8.data());
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(p8[w * h - 1], 253);
    // The previous call wrote the shrunk size back through the pointers, so both must be reset
    // before the next picture.
    w = 164, h = 164;
    shrinkForScale16(c.scale, &w, &h, p16.data());
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(p16[w * h - 1], 0x1234);
    w = 164, h = 41;  // a short section: 41 -> 20 -> 10 -> 5
    shrinkForScale24(c.scale, &w, &h, p24.data());
    EXPECT_EQ(h, 41 >> (c.scale == 1 ? 0 : c.scale == 2 ? 1 : c.scale == 4 ? 2 : 3));
    EXPECT_EQ(p24[w * h - 1], 0x102030u);
  }
}

}  // namespace
}  // namespace pendrel
