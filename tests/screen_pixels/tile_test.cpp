/*
 * Pins the tile format from both ends and then runs host and viewer against each other. Small
 * tiles are compared byte by byte with the encoder's output, and handwritten messages go through
 * the decoder alone. The parameterized fixture paints a display, converts it section by section,
 * shrinks and encodes the difference from the host's copy, decodes it into a second picture and
 * compares the pixels. The last tests feed the decoder cut, oversized, misplaced and contradictory
 * messages, which it must refuse. Encoder and decoder share no state here except the message
 * bytes, so both pictures have to start out equal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "screen/pixel_conversion.h"
#include "screen/tile_decoder.h"
#include "screen/tile_encoder.h"
#include "screen/zoom.h"

namespace pendrel {
namespace {

using bytes = std::vector<uint8_t>;

// Owns the memory that info points into. A copied object would carry an info that still points at
// the first object's block, so the tests pass it by reference. The block is surfaceSlackBytes
// longer than the picture itself.
struct ownedSurface {
  ownedSurface(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
      : block(static_cast<size_t>(width) * height * bytesPerPixel + surfaceSlackBytes, 0) {
    // The order is address, bytes per pixel, row stride in bytes, width, height; a 32 x 16 surface
    // with 2 bytes per pixel has a stride of 64.
    info = {block.data(), bytesPerPixel, width * bytesPerPixel, width, height};
  }
  std::vector<uint8_t> block;
  screenInfo info;
};

// Encodes into a buffer of the size messageBound gives for a full 164 x 164 tile, then trims it to
// the returned length. A negative result becomes an empty message, so a refusal shows up as a
// plain mismatch in the caller.
bytes encode8(tileEncoder& encoder, const tilePlacement& place, const bytes& newPixels, const bytes& oldPixels) {
  bytes message(tileEncoder::messageBound(164 * 164));
  const int32_t length = encoder.encodeTile8(place, newPixels.data(), oldPixels.data(), message.data(),
                                             static_cast<int32_t>(message.size()));
  message.resize(length < 0 ? 0 : length);
  return message;
}

TEST(tileEncoderTest, ExactBytesOfSmallTiles) {
  tileEncoder encoder(164 * 164);
  // At depth 8 the lone unchanged pixel in the middle is sent along with its neighbours: the
  // change stream is one run of three, (3, 4) = 0x14, and the pixel stream is (3, 0) = 0x10
  // followed by 2 1 2. A stream byte holds the run length minus one, shifted left by three, plus
  // the flag 4.
  const bytes oldPixels = {1, 1, 1}, newPixels = {2, 1, 2};
  tilePlacement place{10, 20, 3, 1, 1, false, 0};  // short form: always the block codec
  EXPECT_EQ(encode8(encoder, place, newPixels, oldPixels),
            (bytes{0, 10, 0, 20, 0, 3, 0, 1, 1, 8, 0, 1, 0, 4, 0, 3, 0, 2, 0, 5, 0x80, 0x14, 0x80, 0x10, 2, 1, 2}));
  // The extended form puts 200 where the short form has the depth, and the depth and level follow
  // it. At level 0 both packed lengths are 0 and the streams stand as they are.
  place.extended = true;
  EXPECT_EQ(encode8(encoder, place, newPixels, oldPixels),
            (bytes{0, 10, 0, 20, 0, 3, 0, 1, 1, 200, 8, 0, 1, 0, 0, 1, 0, 4, 0, 3, 0, 0, 0, 0, 0x14, 0x10, 2, 1, 2}));
  // Level 2 puts a literal count before the bytes: 1 before the single change byte, 4 before 0x10
  // 2 1 2. The packed lengths are therefore 2 and 5.
  place.level = 2;
  EXPECT_EQ(encode8(encoder, place, newPixels, oldPixels),
            (bytes{0, 10, 0, 20, 0, 3, 0, 1, 1, 200, 8, 2, 1, 0, 0, 1, 0, 4, 0, 3, 0, 2, 0, 5, 1, 0x14, 4, 0x10, 2, 1, 2}));
  place.level = 9;  // no such packing: sent as level 1
  EXPECT_EQ(encode8(encoder, place, newPixels, oldPixels),
            (bytes{0, 10, 0, 20, 0, 3, 0, 1, 1, 200, 8, 1, 1, 0, 0, 1, 0, 4, 0, 3, 0, 2, 0, 5, 0x80, 0x14, 0x80, 0x10, 2, 1, 2}));

  // Depth 24 sends the XOR of new and old, split into one plane per colour byte: 0x12 ^ 0x10 =
  // 0x02, 0x34 ^ 0x10 = 0x24, 0x56 ^ 0x10 = 0x46.
  const uint32_t new24 = 0x123456, old24 = 0x101010;
  bytes message(64);
  place = {1, 2, 1, 1, 2, true, 0};
  int32_t length = encoder.encodeTile24(place, &new24, &old24, message.data(), 64);
  message.resize(length);
  EXPECT_EQ(message, (bytes{0, 1, 0, 2, 0, 1, 0, 1, 2, 200, 24, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x02, 0x24, 0x46}));
  // In the short form each plane is preceded by its packed length in two bytes, here 0, 2 for the
  // stored mark 0x80 and one value.
  place.extended = false;
  message.assign(64, 0);
  length = encoder.encodeTile24(place, &new24, &old24, message.data(), 64);
  message.resize(length);
  EXPECT_EQ(message, (bytes{0, 1, 0, 2, 0, 1, 0, 1, 2, 24, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0x80, 0x02, 0, 2,
                            0x80, 0x24, 0, 2, 0x80, 0x46}));

  // Filled with 0xFF first, so that a byte the call left unwritten would not pass for one of the
  // ten zeros.
  bytes reset(10, 0xFF);
  EXPECT_EQ(encodeResetTile(reset.data(), 10), 10);
  EXPECT_EQ(reset, bytes(10, 0));
}

// Depth 16 (high byte first, changed pixels counted in bytes, runs of two folded) and the
// packed planes of depth 24, written out by hand; the decoder must turn the same bytes into
// the same picture.
TEST(tileEncoderTest, ExactBytesAtDepthSixteenAndOfPackedPlanes) {
  tileEncoder encoder(164 * 164);
  const std::vector<uint16_t> old16 = {1, 1, 1}, new16 = {0xABCD, 1, 0xABCD};
  const bytes tile16 = {0, 5, 0, 6, 0, 3, 0, 1, 1, 200, 16, 0, 1, 0,  // head, extended, level 0
                        0, 3, 0, 3, 0, 4, 0, 0, 0, 0,                // 3 + 3 stream bytes, 2 changed pixels
                        0x04, 0x00, 0x04,                            // (1, 4) (1, 0) (1, 4)
                        0x0C, 0xAB, 0xCD};                           // 0xABCD twice
  bytes message(64);
  int32_t length = encoder.encodeTile16({5, 6, 3, 1, 1, true, 0}, new16.data(), old16.data(), message.data(), 64);
  // Stops here on failure, because resize would turn a negative length into an enormous size.
  ASSERT_GT(length, 0);
  message.resize(length);
  EXPECT_EQ(message, tile16);

  const uint32_t new24 = 0x123456, old24 = 0x101010;
  const bytes tile24 = {0, 1, 0, 2, 0, 1, 0, 1, 2, 200, 24, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                        0, 2, 1, 0x02, 0, 2, 1, 0x24, 0, 2, 1, 0x46};  // each plane one RLE literal
  message.assign(64, 0);
  length = encoder.encodeTile24({1, 2, 1, 1, 2, true, 2}, &new24, &old24, message.data(), 64);
  ASSERT_GT(length, 0);
  message.resize(length);
  EXPECT_EQ(message, tile24);

  tileDecoder decoder;
  tileInfo info;
  // Starts as the old pixels, all 1. The middle pixel of the tile is not in the message, so its 1
  // can only come from the picture. The last 8 elements lie beyond the 8 x 8 surface.
  std::vector<uint16_t> picture16(8 * 8 + 8, 1);
  const screenInfo surface16{reinterpret_cast<uint8_t*>(picture16.data()), 2, 16, 8, 8};
  ASSERT_TRUE(decoder.applyTile(tile16.data(), static_cast<int32_t>(tile16.size()), surface16, &info));
  EXPECT_EQ(picture16[6 * 8 + 5], 0xABCD);
  EXPECT_EQ(picture16[6 * 8 + 6], 1);
  EXPECT_EQ(picture16[6 * 8 + 7], 0xABCD);
  // The planes are differences, so the picture must hold old24 beforehand; over any other content
  // the same message would give another colour.
  std::vector<uint32_t> picture24(4 * 4 + 4, old24);
  const screenInfo surface24{reinterpret_cast<uint8_t*>(picture24.data()), 4, 16, 4, 4};
  ASSERT_TRUE(decoder.applyTile(tile24.data(), static_cast<int32_t>(tile24.size()), surface24, &info));
  EXPECT_EQ(picture24[2 * 4 + 1], new24);
  EXPECT_EQ(info.header.scale, 2);
  EXPECT_EQ(info.header.level, 2);
}

// Messages written by hand, some in forms this host's encoder never produces (a packed group
// where it would store, literals where it would fold a run): the decoder follows the format,
// not the encoder.
TEST(tileDecoderTest, HandWrittenTilesDecode) {
  tileDecoder decoder;
  tileInfo info;
  // Short form, depth 8, 4 x 2 at (1, 1): change stream (2, 0) (3, 4) (3, 0) and pixel stream
  // (3, 4) 9, both stored by the block codec.
  const bytes short8 = {0, 1, 0, 1, 0, 4, 0, 2, 1, 8,
                        0, 3, 0, 2, 0, 3, 0, 4, 0, 3,
                        0x80, 0x08, 0x14, 0x10,
                        0x80, 0x14, 9};
  bytes picture(6 * 4 + 8, 7);
  const screenInfo surface{picture.data(), 1, 6, 6, 4};
  ASSERT_TRUE(decoder.applyTile(short8.data(), static_cast<int32_t>(short8.size()), surface, &info));
  const bytes expected = {7, 7, 7, 7, 7, 7,
                          7, 7, 7, 9, 9, 7,
                          7, 9, 7, 7, 7, 7,
                          7, 7, 7, 7, 7, 7};
  EXPECT_EQ(bytes(picture.begin(), picture.begin() + 24), expected);

  // Extended, depth 8, level 1, 6 x 1: change stream (6, 4) as one packed literal; pixel stream
  // (6, 0) 1 2 3 1 2 3 packed as four literals and a match 3 back of 3 (control word 0x0800).
  const bytes packed8 = {0, 0, 0, 0, 0, 6, 0, 1, 1, 200, 8, 1, 1, 0,
                         0, 1, 0, 7, 0, 6, 0, 4, 0, 9,
                         0x40, 0x00, 0x00, 0x2C,
                         0x40, 0x08, 0x00, 0x28, 1, 2, 3, 0x00, 0x30};
  bytes row(6 + 8, 0);
  const screenInfo line{row.data(), 1, 6, 6, 1};
  ASSERT_TRUE(decoder.applyTile(packed8.data(), static_cast<int32_t>(packed8.size()), line, &info));
  EXPECT_EQ(bytes(row.begin(), row.begin() + 6), (bytes{1, 2, 3, 1, 2, 3}));

  // Extended, depth 16, level 2, 4 x 1 at x 2: change stream (4, 4); pixel stream (4, 0) 0x0000
  // 0x0000 0x0000 0x0101, packed by the RLE codec as a literal, a zero run of 6 and two literals.
  const bytes rle16 = {0, 2, 0, 0, 0, 4, 0, 1, 1, 200, 16, 2, 1, 0,
                       0, 1, 0, 9, 0, 8, 0, 2, 0, 7,
                       1, 0x1C,
                       1, 0x18, 0x00, 6, 2, 1, 1};
  // The filler 0xEEEE differs from both pixel values in the tile, so a write left or right of
  // columns 2 to 5 would be seen.
  std::vector<uint16_t> picture16(8 + 8, 0xEEEE);
  const screenInfo surface16{reinterpret_cast<uint8_t*>(picture16.data()), 2, 16, 8, 1};
  ASSERT_TRUE(decoder.applyTile(rle16.data(), static_cast<int32_t>(rle16.size()), surface16, &info));
  EXPECT_EQ(std::vector<uint16_t>(picture16.begin(), picture16.begin() + 8),
            (std::vector<uint16_t>{0xEEEE, 0xEEEE, 0, 0, 0, 0x0101, 0xEEEE, 0xEEEE}));

  // Depth 24, short form, 20 x 1: each plane a block-codec run of 20 (0, 0, 4, v) applied by XOR.
  const bytes planes = {0, 0, 0, 0, 0, 20, 0, 1, 1, 24, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                        0, 7, 0x40, 0x80, 0x00, 0, 0, 4, 0x11,
                        0, 7, 0x40, 0x80, 0x00, 0, 0, 4, 0x22,
                        0, 7, 0x40, 0x80, 0x00, 0, 0, 4, 0x33};
  // XOR with the planes gives the expected colour byte by byte: 0x01 ^ 0x11 = 0x10, 0x02 ^ 0x22 =
  // 0x20, 0x03 ^ 0x33 = 0x30.
  std::vector<uint32_t> picture24(20 + 4, 0x00010203);
  const screenInfo surface24{reinterpret_cast<uint8_t*>(picture24.data()), 4, 80, 20, 1};
  ASSERT_TRUE(decoder.applyTile(planes.data(), static_cast<int32_t>(planes.size()), surface24, &info));
  for (int i = 0; i < 20; i++) ASSERT_EQ(picture24[i], 0x00102030u) << i;
}

// Two results must stay distinct: 0 means nothing changed and nothing needs sending, while -1
// means the tile could not be encoded.
TEST(tileEncoderTest, UnchangedTilesAndOversizedTilesAreNotEncoded) {
  tileEncoder encoder(100);
  const bytes same(100, 7);
  bytes message(tileEncoder::messageBound(100));
  const tilePlacement place{0, 0, 10, 10, 1, false, 1};
  EXPECT_EQ(encoder.encodeTile8(place, same.data(), same.data(), message.data(), static_cast<int32_t>(message.size())), 0);
  const std::vector<uint16_t> same16(100, 7);
  EXPECT_EQ(encoder.encodeTile16(place, same16.data(), same16.data(), message.data(), static_cast<int32_t>(message.size())), 0);
  // 11 x 10 is 110 pixels, more than the 100 the encoder was built for; the pixel count decides,
  // not the room in the message.
  const tilePlacement tooBig{0, 0, 11, 10, 1, false, 1};
  const bytes big(110, 1), bigOld(110, 2);
  EXPECT_EQ(encoder.encodeTile8(tooBig, big.data(), bigOld.data(), message.data(), static_cast<int32_t>(message.size())), -1);
  const bytes changed(100, 9);
  // The short head with its five two-byte counts already takes 20 bytes, so no stream fits behind
  // it, however well the pixels pack.
  EXPECT_EQ(encoder.encodeTile8(place, changed.data(), same.data(), message.data(), 20), -1);  // no room
}

// A host and a viewer side by side: the host converts its display, keeps its copy, shrinks and
// encodes; the viewer decodes into its picture. After every frame the viewer's picture must
// equal the host's converted (and shrunk) display.
struct pipelineCase {
  int32_t depth;
  int32_t displayBytes;
  int32_t scale;
  bool extended;
  int32_t level;
};

// Holds the converter set-up and sets of overloads that pick the function for a depth by the pixel
// pointer's type, so that run can be written once for all three depths.
class tilePipelineTest : public ::testing::TestWithParam<pipelineCase> {
 protected:
  // Neither side is a multiple of 164, so the sections at the right and bottom edge are smaller:
  // widths 164, 164, 72 and heights 164, 136, six sections per frame.
  static constexpr uint32_t width = 400, height = 300, capSize = 164;

  void SetUp() override {
    tables = colorTables::create();
    converter = std::make_unique<pixelConverter>(*tables);
    uint32_t colors[256];
    // The multiplier is odd, so the 256 palette entries stay distinct after the cut to 24 bits.
    for (uint32_t i = 0; i < 256; i++) colors[i] = (i * 0x2F1D3Bu) & 0xFFFFFF;
    converter->setDisplayColors(colors);
  }

  // Screen-like content: a gradient, flat panels, lines of "text", a noisy picture.
  uint32_t frameColor(int frame, uint32_t x, uint32_t y) const {
    // Unsigned arithmetic wraps by definition, so the noise is the same on each run and a failure
    // can be repeated.
    uint32_t seed = (x * 73856093u) ^ (y * 19349663u) ^ (frame * 83492791u);
    seed = seed * 1103515245u + 12345u;
    // Each part fits its colour byte: x * 255 / width reaches 254, y * 4 reaches 236 and frame *
    // 40 reaches 80.
    if (y < 60) return ((x * 255 / width) << 16) | ((y * 4) << 8) | (frame * 40);
    if (x < 120) return frame == 2 && y > 200 ? 0x3060C0 : 0xE0E0E0;
    if (y < 200) {
      const bool ink = ((x / 3 + y / 2 + frame) % 7 == 0) && (y % 12 < 9);
      return ink ? 0x101010 : 0xFFFFFF;
    }
    // Frame 1 is noise across this area, the worst case for packing; the other frames keep it to
    // the columns right of 300. The shift by 4 leaves bits above the 24 colour bits, which the
    // conversion has to drop for the three planes of depth 24 to match.
    return frame == 1 ? (seed >> 8) : (x > 300 ? (seed >> 4) : 0x808000);
  }

  void paint(ownedSurface& display, int frame) {
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x < width; x++) {
        const uint32_t c = frameColor(frame, x, y);
        uint8_t* p = pixelAddress(display.info, x, y);
        if (display.info.bytesPerPixel == 4) {
          std::memcpy(p, &c, 4);
        } else if (display.info.bytesPerPixel == 2) {
          // Packs five bits per colour with red on top: 0x3060C0 gives 6, 12 and 24, that is
          // 0x1998. On a display with one byte per pixel the three colour bytes are folded into a
          // palette index instead.
          const uint16_t v = static_cast<uint16_t>(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
          std::memcpy(p, &v, 2);
        } else {
          *p = static_cast<uint8_t>(c ^ (c >> 8) ^ (c >> 16));
        }
      }
    }
  }

  int32_t convertSection(const screenInfo& display, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
    return convertRect8(*converter, display, x, y, w, h, out);
  }
  int32_t convertSection(const screenInfo& display, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out) {
    return convertRect16(*converter, display, x, y, w, h, out);
  }
  int32_t convertSection(const screenInfo& display, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    return convertRect24(*converter, display, x, y, w, h, out);
  }
  // The trailing 1 and 2 are the first sample row and the first sample column; the check in run
  // relies on the same two numbers.
  int32_t sampleSection(const screenInfo& display, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
    return sampleRect8(*converter, display, x, y, w, h, out, 1, 2);
  }
  int32_t sampleSection(const screenInfo& display, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out) {
    return sampleRect16(*converter, display, x, y, w, h, out, 1, 2);
  }
  int32_t sampleSection(const screenInfo& display, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    return sampleRect24(*converter, display, x, y, w, h, out, 1, 2);
  }

  // Halves the bitmap in place, once per step, and returns the final size through w and h. Each
  // call needs the size before the step, so the division belongs in the loop's increment. Odd
  // sizes round down: 164 goes to 82, 41 and 20. The branches must be if constexpr, since each
  // function accepts only its own pixel type.
  template <typename Pixel>
  void shrinkAll(int32_t halvings, int32_t& w, int32_t& h, Pixel* pixels) {
    for (int32_t i = 0; i < halvings; i++, w /= 2, h /= 2) {
      if constexpr (sizeof(Pixel) == 1) shrinkBitmap8to8(*tables, w, h, pixels, pixels);
      if constexpr (sizeof(Pixel) == 2) shrinkBitmap16to16(w, h, pixels, pixels);
      if constexpr (sizeof(Pixel) == 4) shrinkBitmap24to24(w, h, pixels, pixels);
    }
  }

  template <typename Pixel>
  void run(const pipelineCase& c) {
    ownedSurface display(width, height, c.displayBytes);
    // The host's full-size record of what the viewer has been sent. It starts as zeros, as does
    // the viewer's picture, so the first difference is taken against what the viewer really shows.
    ownedSurface copy(width, height, sizeof(Pixel));
    ownedSurface picture(width / c.scale + 1, height / c.scale + 1, sizeof(Pixel));
    tileEncoder encoder(capSize * capSize);
    tileDecoder decoder;
    bytes message(tileEncoder::messageBound(capSize * capSize));
    std::vector<Pixel> newPixels(capSize * capSize), oldPixels(capSize * capSize), sampled(capSize * capSize);
    const int32_t halvings = halvingsForScale(c.scale);
    int32_t tilesSent = 0;
    for (int frame = 0; frame < 3; frame++) {
      paint(display, frame);
      for (uint32_t sy = 0; sy < height; sy += capSize) {
        for (uint32_t sx = 0; sx < width; sx += capSize) {
          const int32_t w = std::min(capSize, width - sx), h = std::min(capSize, height - sy);
          // The count returned is in pixels, not bytes, at all depths.
          ASSERT_EQ(convertSection(display.info, sx, sy, w, h, newPixels.data()), w * h);
          // The sampled read takes the converted values at the sample positions (rows 1 + 4k,
          // columns (2 + k) mod 4 + 4m; those past the section's right edge are left out here).
          const int32_t samples = sampleSection(display.info, sx, sy, w, h, sampled.data());
          ASSERT_EQ(samples, sampleCount(w, h, 1));
          for (int32_t k = 0, n = 0; 1 + 4 * k < h; k++) {
            for (int32_t m = 0; 4 * m < w; m++, n++) {
              const int32_t col = (2 + k) % 4 + 4 * m;
              // The skip still runs n++, because the sampled read delivers a value for such a
              // column too and the index must stay in step. The widths used here, 164 and 72, are
              // multiples of four, so no column gets past the edge.
              if (col >= w) continue;
              ASSERT_EQ(sampled[n], newPixels[(1 + 4 * k) * w + col]) << "sample " << n;
            }
          }
          ASSERT_EQ(copyOut(copy.info, sx, sy, w, h, oldPixels.data()), w * h);
          // The shrinking below overwrites newPixels, while the host's copy has to be updated at
          // full size, so the section is saved first.
          std::vector<Pixel> fullNew(newPixels.begin(), newPixels.begin() + w * h);
          int32_t tw = w, th = h, ow = w, oh = h;
          shrinkAll(halvings, tw, th, newPixels.data());
          // The old pixels go through the same shrinking as the new ones, which makes them equal
          // to what the viewer holds at this scale.
          shrinkAll(halvings, ow, oh, oldPixels.data());
          // Positions are divided like sizes. At scale 8 the sections start at columns 0, 20 and
          // 41 with widths 20, 20 and 9, so they do not overlap; a tile drawn over its neighbour
          // would spoil the base for the neighbour's next difference.
          const tilePlacement place{static_cast<int32_t>(sx) / c.scale, static_cast<int32_t>(sy) / c.scale, tw, th,
                                    c.scale, c.extended, c.level};
          const int32_t length = encodeAt(encoder, place, newPixels.data(), oldPixels.data(), message);
          ASSERT_GE(length, 0);
          // Length 0 means the shrunk section did not change. The copy can then stay as it is,
          // even if full-size pixels differ, because its shrunk form still equals the viewer's
          // picture.
          if (length > 0) {
            tilesSent++;
            tileInfo info;
            ASSERT_TRUE(decoder.applyTile(message.data(), length, picture.info, &info)) << "frame " << frame;
            EXPECT_FALSE(info.reset);
            EXPECT_EQ(info.header.depth, c.depth);
            EXPECT_EQ(info.header.scale, c.scale);
            ASSERT_EQ(copyIn(copy.info, sx, sy, w, h, fullNew.data()), w * h);
          }
          // Compared whether or not a tile was sent, so a change wrongly reported as none is
          // caught as well.
          std::vector<Pixel> shown(tw * th);
          ASSERT_EQ(copyOut(picture.info, place.x, place.y, tw, th, shown.data()), tw * th);
          for (int32_t i = 0; i < tw * th; i++) {
            ASSERT_EQ(shown[i], newPixels[i]) << "frame " << frame << " section " << sx << "," << sy << " pixel " << i;
          }
        }
      }
    }
    // One frame has six sections, so more than six tiles means that later frames were sent as
    // differences too, not just the first against an empty copy.
    EXPECT_GT(tilesSent, 6);
  }

  int32_t encodeAt(tileEncoder& encoder, const tilePlacement& place, const uint8_t* n, const uint8_t* o, bytes& m) {
    return encoder.encodeTile8(place, n, o, m.data(), static_cast<int32_t>(m.size()));
  }
  int32_t encodeAt(tileEncoder& encoder, const tilePlacement& place, const uint16_t* n, const uint16_t* o, bytes& m) {
    return encoder.encodeTile16(place, n, o, m.data(), static_cast<int32_t>(m.size()));
  }
  int32_t encodeAt(tileEncoder& encoder, const tilePlacement& place, const uint32_t* n, const uint32_t* o, bytes& m) {
    return encoder.encodeTile24(place, n, o, m.data(), static_cast<int32_t>(m.size()));
  }
  static int32_t copyOut(const screenInfo& s, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* o) {
    return getRectFromScreen8to8(s, x, y, w, h, o);
  }
  static int32_t copyOut(const screenInfo& s, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* o) {
    return getRectFromScreen16to16(s, x, y, w, h, o);
  }
  static int32_t copyOut(const screenInfo& s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* o) {
    return getRectFromScreen24to24(s, x, y, w, h, o);
  }
  // The counterpart of copyOut: writes a full-size section back into the host's copy once the
  // viewer has decoded it.
  static int32_t copyIn(const screenInfo& s, int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* i) {
    return setRectToScreen8to8(s, x, y, w, h, i);
  }
  static int32_t copyIn(const screenInfo& s, int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* i) {
    return setRectToScreen16to16(s, x, y, w, h, i);
  }
  static int32_t copyIn(const screenInfo& s, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* i) {
    return setRectToScreen24to24(s, x, y, w, h, i);
  }

  // Declared before the converter, which is built from these tables, so that the converter is
  // destroyed first.
  std::unique_ptr<colorTables> tables;
  std::unique_ptr<pixelConverter> converter;
};

// Chooses the pixel type for the depth. A depth without a line here would run no checks at all, so
// a new one must be added in this place.
TEST_P(tilePipelineTest, ViewerPictureFollowsTheDisplay) {
  const pipelineCase c = GetParam();
  if (c.depth == 8) run<uint8_t>(c);
  if (c.depth == 16) run<uint16_t>(c);
  if (c.depth == 24) run<uint32_t>(c);
}

// Gives 13 cases for each of the five packings, 65 in total.
std::vector<pipelineCase> pipelineCases() {
  std::vector<pipelineCase> cases;
  const struct { bool extended; int32_t level; } packings[] = {{false, 1}, {true, 0}, {true, 1}, {true, 2}, {true, 5}};
  for (const auto& packing : packings) {
    for (int32_t scale : {1, 2, 4, 8}) {
      cases.push_back({8, 4, scale, packing.extended, packing.level});
      // Scale 8 is paired with depth 8 only, in line with decideZoomRequest, which turns it down
      // at depths 16 and 24.
      if (scale == 8) continue;
      cases.push_back({16, 4, scale, packing.extended, packing.level});
      cases.push_back({24, 4, scale, packing.extended, packing.level});
    }
    // The cases above all use a display of 4 bytes per pixel; these add 2-byte and palette
    // displays.
    cases.push_back({8, 2, 1, packing.extended, packing.level});
    cases.push_back({8, 1, 2, packing.extended, packing.level});
    cases.push_back({16, 2, 2, packing.extended, packing.level});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(everyDepthLevelAndScale, tilePipelineTest, ::testing::ValuesIn(pipelineCases()),
                         [](const ::testing::TestParamInfo<pipelineCase>& info) {
                           // Test names must be unique and free of punctuation, so each field that
                           // tells two cases apart goes in, as in depth24from32scale4level2 or
                           // depth8from16scale1short.
                           const pipelineCase& c = info.param;
                           return "depth" + std::to_string(c.depth) + "from" + std::to_string(c.displayBytes * 8) +
                                  "scale" + std::to_string(c.scale) + (c.extended ? "level" : "short") +
                                  (c.extended ? std::to_string(c.level) : "");
                         });

// A tile message for the decoder tests: depth 8 or 16 of a 20 x 10 tile with mixed content.
bytes sampleTile(int32_t depth, bool extended, int32_t level, int32_t x = 4, int32_t y = 3) {
  // At the default position the tile covers columns 4 to 23 and rows 3 to 12, so 24 x 13 is the
  // smallest picture that holds it.
  tileEncoder encoder(400);
  bytes message(tileEncoder::messageBound(400));
  const tilePlacement place{x, y, 20, 10, 1, extended, level};
  std::vector<uint32_t> newPixels(200), oldPixels(200, 0);
  // Three of every seven pixels equal the old 0 and stay unchanged. The others repeat one colour
  // in the first half and vary in the second, so the streams contain skips, repeats and literals.
  // For the lower depths the values are cut to their low bits, 0xABCDEF to 0xEF or 0xCDEF.
  for (int i = 0; i < 200; i++) newPixels[i] = i % 7 < 3 ? 0 : (i < 100 ? 0x00ABCDEF : i * 2654435761u);
  int32_t length;
  if (depth == 8) {
    bytes n(newPixels.begin(), newPixels.end()), o(200, 0);
    length = encoder.encodeTile8(place, n.data(), o.data(), message.data(), static_cast<int32_t>(message.size()));
  } else if (depth == 16) {
    std::vector<uint16_t> n(newPixels.begin(), newPixels.end()), o(200, 0);
    length = encoder.encodeTile16(place, n.data(), o.data(), message.data(), static_cast<int32_t>(message.size()));
  } else {
    length = encoder.encodeTile24(place, newPixels.data(), oldPixels.data(), message.data(),
                                  static_cast<int32_t>(message.size()));
  }
  message.resize(length);
  return message;
}

TEST(tileDecoderTest, EveryTruncationIsRefusedAndLeavesThePicture) {
  tileDecoder decoder;
  const struct { int32_t depth; bool extended; int32_t level; } forms[] = {
      {8, false, 1}, {8, true, 0}, {8, true, 2}, {16, true, 0}, {16, true, 1}, {16, true, 2},
      {24, false, 1}, {24, true, 0}, {24, true, 2}};
  for (const auto& form : forms) {
    const bytes message = sampleTile(form.depth, form.extended, form.level);
    ownedSurface picture(32, 16, form.depth == 8 ? 1 : form.depth == 16 ? 2 : 4);
    // A varied pattern over the whole block, slack included, so that a stray write is unlikely to
    // go unnoticed.
    for (size_t i = 0; i < picture.block.size(); i++) picture.block[i] = static_cast<uint8_t>(i * 13);
    const std::vector<uint8_t> before = picture.block;
    tileInfo info;
    for (size_t cut = 0; cut < message.size(); cut++) {
      ASSERT_FALSE(decoder.applyTile(message.data(), static_cast<int32_t>(cut), picture.info, &info))
          << form.depth << " level " << form.level << " cut at " << cut;
      // Holds only if the decoder finishes checking a message before it writes its first pixel.
      ASSERT_EQ(picture.block, before);
    }
    bytes longer = message;
    // The length must match exactly: one surplus byte is refused like a missing one.
    longer.push_back(0);
    EXPECT_FALSE(decoder.applyTile(longer.data(), static_cast<int32_t>(longer.size()), picture.info, &info));
    // The uncut message is accepted by the same decoder, which shows that the refusals came from
    // the cuts and left the decoder usable.
    EXPECT_TRUE(decoder.applyTile(message.data(), static_cast<int32_t>(message.size()), picture.info, &info));
    EXPECT_NE(picture.block, before);
  }
}

TEST(tileDecoderTest, TilesThatDoNotFitOrDisagreeAreRefused) {
  tileDecoder decoder;
  tileInfo info;
  ownedSurface picture8(24, 13, 1), picture16(24, 13, 2);
  const bytes outside = sampleTile(8, true, 1, 5, 3);  // 20 x 10 at x 5 ends at 25
  EXPECT_FALSE(decoder.applyTile(outside.data(), static_cast<int32_t>(outside.size()), picture8.info, &info));
  const bytes below = sampleTile(8, true, 1, 4, 4);  // ends at row 14
  EXPECT_FALSE(decoder.applyTile(below.data(), static_cast<int32_t>(below.size()), picture8.info, &info));
  const bytes fits = sampleTile(8, true, 1, 4, 3);
  EXPECT_TRUE(decoder.applyTile(fits.data(), static_cast<int32_t>(fits.size()), picture8.info, &info));
  // The tile fits by size, but its depth 8 does not go with a surface of 2 bytes per pixel.
  EXPECT_FALSE(decoder.applyTile(fits.data(), static_cast<int32_t>(fits.size()), picture16.info, &info));

  // Header fields that contradict the streams: each edit must be caught.
  bytes stored = sampleTile(16, true, 0);
  // Offsets into the extended head: 10 is the depth, 11 the level, and 15, 17 and 19 are the low
  // bytes of the change length, pixel length and changed count. The count is in bytes at depth 16,
  // so 2 more is a whole pixel and 1 more is half of one.
  struct { size_t at; int delta; } edits[] = {
      {10, 8},   // depth 24 in place of 16
      {11, 3},   // level 3
      {15, 1},   // change stream one byte longer
      {17, -1},  // pixel stream one byte shorter
      {19, 2},   // one changed pixel more
      {19, 1},   // half a pixel
  };
  ownedSurface picture(24, 13, 2);
  for (const auto& edit : edits) {
    // A fresh copy for each edit, so that exactly one field is wrong at a time.
    bytes broken = stored;
    broken[edit.at] = static_cast<uint8_t>(broken[edit.at] + edit.delta);
    EXPECT_FALSE(decoder.applyTile(broken.data(), static_cast<int32_t>(broken.size()), picture.info, &info)) << edit.at;
  }
}

TEST(tileDecoderTest, ResetTileClearsThePicture) {
  tileDecoder decoder;
  ownedSurface picture(8, 8, 2);
  // 8 x 8 pixels of 2 bytes are 128 bytes, the whole picture without the slack behind it.
  std::memset(picture.block.data(), 0x77, 128);
  const bytes reset(10, 0);
  tileInfo info;
  ASSERT_TRUE(decoder.applyTile(reset.data(), 10, picture.info, &info));
  EXPECT_TRUE(info.reset);
  for (size_t i = 0; i < 128; i++) ASSERT_EQ(picture.block[i], 0);
  // Only exactly ten zero bytes count as a reset; an eleventh makes the message invalid.
  bytes resetPlus(11, 0);
  EXPECT_FALSE(decoder.applyTile(resetPlus.data(), 11, picture.info, &info));
}

}  // namespace
}  // namespace pendrel
