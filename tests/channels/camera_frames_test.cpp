// The camera picture on the wire: reduction by depth, differences against the last frame
// sent, the channel-11 message read within its length and the handheld sections.
#include <gtest/gtest.h>

#include <vector>

#include "channels/camera_frames.h"
#include "foundation/packing.h"

namespace pendrel {
namespace {

// One expected reduction: the value holds five bits per colour, red in bits 10-14, green in 5-9
// and blue in 0-4.
struct reductionCase {
  uint8_t red, green, blue;
  int32_t depth;
  uint16_t value;
};

TEST(CameraReduction, DepthsKeepTheirTopBits) {
  // Kept bits stay at the top of their five-bit field and the rest are zero: depth 3 keeps one bit
  // per colour, 6 keeps two, 8 keeps three of red and green but two of blue. At depth 16 the
  // colour 0x80, 0x40, 0x08 becomes 0x10, 0x08, 0x01; at depth 3 only its red has the top bit set,
  // so bit 14 alone remains.
  const reductionCase cases[] = {
      {255, 255, 255, 3, (1 << 14) | (1 << 9) | (1 << 4)},
      {255, 255, 255, 16, 0x7FFF},
      {255, 255, 255, 6, (3 << 13) | (3 << 8) | (3 << 3)},
      {255, 255, 255, 8, (7 << 12) | (7 << 7) | (3 << 3)},
      {255, 255, 255, 12, 0x7FFF},  // any other depth keeps all five bits
      {0x80, 0x40, 0x08, 16, (0x10 << 10) | (0x08 << 5) | 0x01},
      {0x80, 0x40, 0x08, 3, (1 << 14)},
      {0x7F, 0x7F, 0x7F, 3, 0},
      {0, 0, 0, 16, 0},
  };
  for (const reductionCase& test : cases)
    EXPECT_EQ(reduceCameraPixel(test.red, test.green, test.blue, test.depth), test.value)
        << int(test.red) << "," << int(test.green) << "," << int(test.blue) << " at " << test.depth;
  EXPECT_EQ(widenCameraValue(0x7FFF), 0xFFFFFFu & 0xFFFFFF);
  // Widening fills the low bits with a repeat of the top ones: 16 becomes 16 << 3 | 16 >> 2 =
  // 0x84, and 31 becomes 0xFF.
  EXPECT_EQ(widenCameraValue(1 << 14 | 1 << 9 | 1 << 4), 0x848484u);
}

// A repeatable noisy picture: the product wraps at 32 bits and the low 24 are kept, so with seed 1
// pixel 0 is 1 and pixel 1 is 0x3779B2.
std::vector<uint32_t> picture(uint32_t seed) {
  std::vector<uint32_t> pixels(cameraPixels);
  for (int32_t index = 0; index < cameraPixels; ++index) pixels[index] = (index * 2654435761u + seed) & 0xFFFFFF;
  return pixels;
}

// The rows of a frame message as unpacked values.
std::vector<std::vector<uint8_t>> rowsOf(const std::vector<uint8_t>& message) {
  // After a zero byte each row is a short with its packed length, then the packed bytes. The
  // checks are EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
  std::vector<std::vector<uint8_t>> rows;
  byteReader reader(message.data(), static_cast<int32_t>(message.size()));
  EXPECT_EQ(reader.readChar(), 0);
  for (int32_t y = 0; y < cameraHeightGui; ++y) {
    const int32_t packed = reader.readShort();
    const uint8_t* bytes = reader.take(packed);
    std::vector<uint8_t> row(cameraRowBytes);
    EXPECT_EQ(expand_block(bytes, packed, row.data(), cameraRowBytes), cameraRowBytes);
    rows.push_back(row);
  }
  EXPECT_TRUE(reader.atEnd());
  return rows;
}

TEST(CameraFrames, TwoEqualFramesMakeAllZeroRowsPackedSmall) {
  cameraFrameEncoder encoder;
  const auto first = picture(1);
  encoder.takePicture(first.data(), 16);
  std::vector<uint8_t> message(cameraMessageCapacity);
  const int32_t firstLength = encoder.packFrame(message.data());
  // The same picture at the same depth differs nowhere from the last one sent, so the second
  // message unpacks to zeros; the first serves only as that last frame and as a length to compare
  // with.
  encoder.takePicture(first.data(), 16);
  const int32_t secondLength = encoder.packFrame(message.data());
  message.resize(static_cast<size_t>(secondLength));
  for (const auto& row : rowsOf(message)) EXPECT_EQ(row, std::vector<uint8_t>(cameraRowBytes, 0));
  EXPECT_LT(secondLength, firstLength / 10);
  EXPECT_LT(secondLength, cameraHeightGui * 16);
}

TEST(CameraFrames, TheDecoderFollowsTheSenderFrameByFrame) {
  cameraFrameEncoder encoder;
  cameraFrameDecoder decoder;
  std::vector<uint8_t> message(cameraMessageCapacity);
  std::vector<uint32_t> shown(cameraPixels);
  // One encoder and one decoder run through all four frames, because a message holds differences
  // that only make sense on top of the frame before it. Hence the ASSERT: after a refused frame
  // the later comparisons would mean nothing.
  for (uint32_t frame = 0; frame < 4; ++frame) {
    const auto pixels = picture(frame * 77);
    encoder.takePicture(pixels.data(), 6);
    const int32_t length = encoder.packFrame(message.data());
    ASSERT_TRUE(decoder.applyFrame(message.data(), length));
    EXPECT_EQ(decoder.values(), encoder.lastSent());
    decoder.toPicture(shown.data());
    for (int32_t index = 0; index < cameraPixels; index += 997) {
      const uint32_t pixel = pixels[static_cast<size_t>(index)];
      EXPECT_EQ(shown[static_cast<size_t>(index)],
                widenCameraValue(reduceCameraPixel(pixel >> 16, pixel >> 8, pixel, 6)));
    }
  }
}

TEST(CameraFrames, MessagesThatDoNotReadLeaveThePictureAsItWas) {
  cameraFrameEncoder encoder;
  const auto pixels = picture(5);
  encoder.takePicture(pixels.data(), 16);
  std::vector<uint8_t> good(cameraMessageCapacity);
  good.resize(static_cast<size_t>(encoder.packFrame(good.data())));

  // A row that unpacks to 639 bytes in place of the first row.
  uint8_t shortRow[cameraRowBytes + 8];
  uint8_t zeros[cameraRowBytes] = {};
  const int32_t shortLength = compress_block(zeros, shortRow, cameraRowBytes - 1);
  std::vector<uint8_t> badRow = {0};
  int32_t offset = 1;
  badRow.resize(3 + static_cast<size_t>(shortLength));
  stuffShort(badRow.data(), &offset, shortLength);
  std::copy(shortRow, shortRow + shortLength, badRow.begin() + 3);
  // Steps over the zero byte and the first row of the good message, then appends its remaining
  // rows, so the short first row is the only thing wrong.
  byteReader skip(good.data(), static_cast<int32_t>(good.size()));
  skip.readChar();
  skip.take(skip.readShort());
  badRow.insert(badRow.end(), good.begin() + skip.offset(), good.end());

  std::vector<uint8_t> pastTheEnd = good;
  offset = 1;
  stuffShort(pastTheEnd.data(), &offset, static_cast<int32_t>(good.size()));

  // The message one byte short reads well up to its last row, so a decoder that changed its
  // picture row by row while reading would be caught here.
  const std::vector<std::vector<uint8_t>> refused = {
      {}, {0}, std::vector<uint8_t>(good.begin(), good.end() - 1), badRow, pastTheEnd,
  };
  for (const auto& message : refused) {
    cameraFrameDecoder decoder;
    // Each refused message meets a fresh decoder that already holds a picture, so a partial change
    // shows against the values taken before.
    ASSERT_TRUE(decoder.applyFrame(good.data(), static_cast<int32_t>(good.size())));
    const auto before = decoder.values();
    EXPECT_FALSE(decoder.applyFrame(message.data(), static_cast<int32_t>(message.size()))) << message.size();
    EXPECT_EQ(decoder.values(), before);
  }
}

TEST(PalmSections, TwelveSectionsCoverThePictureOnce) {
  // Each section adds one to the pixels it covers. A gap would stay 0 and an overlap would reach
  // 2, so only an exact tiling gives as many ones as there are pixels.
  std::vector<int32_t> covered(cameraPixels, 0);
  for (const cameraSection& section : palmSections)
    for (int32_t y = section.y; y < section.y + section.height; ++y)
      for (int32_t x = section.x; x < section.x + section.width; ++x) ++covered[y * cameraWidthGui + x];
  EXPECT_EQ(palmSections.size(), 12u);
  EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), cameraPixels);
}

TEST(PalmSections, ASectionReadsBackAs565) {
  const auto pixels = picture(9);
  std::vector<uint8_t> message(palmSectionCapacity);
  std::vector<uint32_t> shown(cameraPixels, 0);
  std::vector<uint8_t> scratch;
  for (const cameraSection& section : palmSections) {
    const int32_t length = packPalmSection(message.data(), pixels.data(), section);
    EXPECT_EQ(message[0], 233);
    byteReader reader(message.data() + 1, length - 1);
    ASSERT_TRUE(readPalmSection(reader, shown.data(), scratch));
  }
  // Red and blue keep five bits and green six, widened by repeating their top bits: 0xFF8040 is
  // reduced to 31, 32 and 8 and comes back as 0xFF8242.
  for (int32_t index = 0; index < cameraPixels; index += 101) {
    const uint32_t pixel = pixels[static_cast<size_t>(index)];
    const uint32_t red = (pixel >> 19) & 0x1F, green = (pixel >> 10) & 0x3F, blue = (pixel >> 3) & 0x1F;
    const uint32_t expected = (((red << 3) | (red >> 2)) << 16) | (((green << 2) | (green >> 4)) << 8) |
                              ((blue << 3) | (blue >> 2));
    EXPECT_EQ(shown[static_cast<size_t>(index)], expected);
  }
  uint8_t end[4];
  EXPECT_EQ(packPalmFrameEnd(end), 2);
  EXPECT_EQ(end[0], 234);
  EXPECT_EQ(end[1], 0);
}

TEST(PalmSections, SectionsOutside320x230OrOfTheWrongSizeAreRefused) {
  const auto pixels = picture(3);
  uint8_t values[100 * 100 * 2] = {};
  // Builds a section message as readPalmSection takes it, without the leading type byte. The
  // packed length is known only after compressing, so its two bytes are skipped first and filled
  // in afterwards.
  auto section = [&](int32_t x, int32_t y, int32_t width, int32_t height, int32_t valueBytes) {
    std::vector<uint8_t> message(palmSectionCapacity);
    int32_t offset = 0;
    stuffString(message.data(), &offset, "");
    for (int32_t field : {x, y, width, height}) stuffShort(message.data(), &offset, field);
    const int32_t lengthAt = offset;
    offset += 2;
    const int32_t packed = compress_block(values, message.data() + offset, valueBytes);
    int32_t at = lengthAt;
    stuffShort(message.data(), &at, packed);
    message.resize(static_cast<size_t>(offset + packed));
    return message;
  };
  // A 10 by 10 section needs 200 bytes of values, so 199 and 202 miss on either side, while the
  // section at x = -1 has the right size and fails on its position. The last message ends before
  // its fields do.
  const std::vector<std::vector<uint8_t>> refused = {
      section(300, 200, 21, 30, 21 * 30 * 2),  // one column past the right edge
      section(0, 201, 100, 30, 100 * 30 * 2),  // one row past the bottom
      section(-1, 0, 10, 10, 200),
      section(0, 0, 0, 10, 2),
      section(0, 0, 10, 10, 199),  // values for fewer pixels than the section holds
      section(0, 0, 10, 10, 202),
      std::vector<uint8_t>{0, 0, 0},
  };
  for (const auto& message : refused) {
    // The sections carry zeros, so writing one into this noisy picture would show.
    std::vector<uint32_t> shown = pixels;
    std::vector<uint8_t> scratch;
    byteReader reader(message.data(), static_cast<int32_t>(message.size()));
    EXPECT_FALSE(readPalmSection(reader, shown.data(), scratch));
    EXPECT_EQ(shown, pixels);
  }
  std::vector<uint32_t> shown = pixels;
  std::vector<uint8_t> scratch;
  // The largest fit in the corner: 300 + 20 = 320 and 200 + 30 = 230 touch both edges without
  // crossing them, and the last pixel of the picture takes the section's zero.
  const auto fits = section(300, 200, 20, 30, 20 * 30 * 2);
  byteReader reader(fits.data(), static_cast<int32_t>(fits.size()));
  EXPECT_TRUE(readPalmSection(reader, shown.data(), scratch));
  EXPECT_EQ(shown[229 * cameraWidthGui + 319], 0u);
}

}  // namespace
}  // namespace pendrel
