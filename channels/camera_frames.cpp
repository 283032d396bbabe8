/*
 * Turns camera pictures into compressed messages and back, in two forms. The frame encoder reduces
 * pixels to 15-bit values and sends each picture as an XOR against the one before, row by row; the
 * decoder XORs that onto its own buffer. Both therefore have to start from zeros, and each picture
 * taken has to be packed and applied once, in order. Palm sections instead carry complete 5-6-5
 * values for one rectangle, so they need no earlier state.
 */
#include "channels/camera_frames.h"

#include <algorithm>
#include <cstring>

#include "foundation/packing.h"

namespace pendrel {

namespace {

// Top bits kept of red, green and blue, by depth.
struct keptBits {
  int red, green, blue;
};

// A depth not listed, whatever its value, keeps all five bits of each colour.
keptBits keptFor(int32_t depth) {
  switch (depth) {
    case 8: return {3, 3, 2};
    case 6: return {2, 2, 2};
    case 3: return {1, 1, 1};
    default: return {5, 5, 5};
  }
}

// The kept bits stay at the top of the five-bit field and the rest become zero. With component 183
// and three bits kept, 183 >> 3 is 22 (10110), and the mask 11100 leaves 20 (10100).
uint16_t topBits(uint8_t component, int kept) {
  const uint16_t five = component >> 3;
  return static_cast<uint16_t>(five & (0x1F << (5 - kept)) & 0x1F);
}

uint32_t pictureRed(uint32_t pixel) { return (pixel >> 16) & 0xFF; }
uint32_t pictureGreen(uint32_t pixel) { return (pixel >> 8) & 0xFF; }
uint32_t pictureBlue(uint32_t pixel) { return pixel & 0xFF; }

uint16_t to565(uint32_t pixel) {
  return static_cast<uint16_t>(((pictureRed(pixel) >> 3) << 11) | ((pictureGreen(pixel) >> 2) << 5) |
                               (pictureBlue(pixel) >> 3));
}

// Repeating the top bits in the freed low ones makes full intensity come back whole: red 31 gives
// 248 | 7 = 255, green 63 gives 252 | 3 = 255.
uint32_t from565(uint16_t value) {
  const uint32_t red = (value >> 11) & 0x1F, green = (value >> 5) & 0x3F, blue = value & 0x1F;
  return (((red << 3) | (red >> 2)) << 16) | (((green << 2) | (green >> 4)) << 8) | ((blue << 3) | (blue >> 2));
}

}  // namespace

// The 5-5-5 layout is the same at every depth, which is why widenCameraValue() needs no depth to
// read a value back.
uint16_t reduceCameraPixel(uint8_t red, uint8_t green, uint8_t blue, int32_t depth) {
  const keptBits kept = keptFor(depth);
  return static_cast<uint16_t>((topBits(red, kept.red) << 10) | (topBits(green, kept.green) << 5) |
                               topBits(blue, kept.blue));
}

// The 20 that topBits() makes of 183 at three bits widens to 160 | 5 = 165.
uint32_t widenCameraValue(uint16_t value) {
  const uint32_t red = (value >> 10) & 0x1F, green = (value >> 5) & 0x1F, blue = value & 0x1F;
  return (((red << 3) | (red >> 2)) << 16) | (((green << 3) | (green >> 2)) << 8) | ((blue << 3) | (blue >> 2));
}

// copyCapturedPicture() checks nothing itself, so this has to hold before it is called. Larger
// frames and padded rows pass; the copy takes the top left part.
bool cameraFrameUsable(const capturedFrame& frame) {
  return frame.bytesPerPixel == 4 && frame.bitsPerColor == 8 && frame.width >= cameraWidthGui &&
         frame.height >= cameraHeightGui && frame.rowBytes >= frame.width * 4 &&
         frame.pixels.size() >= static_cast<size_t>(frame.rowBytes) * static_cast<size_t>(frame.height);
}

void copyCapturedPicture(const capturedFrame& frame, uint32_t* picture) {
  for (int32_t row = 0; row < cameraHeightGui; ++row) {
    // The pixel of row r, column c is at r * (row bytes / bytes per pixel) + c.
    const uint8_t* source = frame.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(frame.rowBytes);
    uint32_t* target = picture + row * cameraWidthGui;
    for (int32_t column = 0; column < cameraWidthGui; ++column) {
      const uint8_t* pixel = source + column * 4;  // alpha, red, green, blue
      target[column] = (uint32_t{pixel[1]} << 16) | (uint32_t{pixel[2]} << 8) | pixel[3];
    }
  }
}

// Row 10, for example, becomes 0x0A0A0A0A throughout, so a shifted or missing row can be told from
// the pixel values.
void fillPictureWithRowNumbers(uint32_t* picture) {
  for (int32_t row = 0; row < cameraHeightGui; ++row) {
    const uint32_t byte = static_cast<uint32_t>(row) & 0xFF;
    std::fill(picture + row * cameraWidthGui, picture + (row + 1) * cameraWidthGui,
              byte | (byte << 8) | (byte << 16) | (byte << 24));
  }
}

cameraFrameEncoder::cameraFrameEncoder() : cameraBufferRemote_(cameraPixels, 0), cameraBufferIn_(cameraPixels, 0) {}

void cameraFrameEncoder::takePicture(const uint32_t* picture, int32_t depth) {
  for (int32_t index = 0; index < cameraPixels; ++index) {
    const uint32_t pixel = picture[index];
    const uint16_t value = reduceCameraPixel(static_cast<uint8_t>(pictureRed(pixel)),
                                             static_cast<uint8_t>(pictureGreen(pixel)),
                                             static_cast<uint8_t>(pictureBlue(pixel)), depth);
    // The difference has to be taken before the remembered value is overwritten. An unchanged
    // pixel gives 0, and after a start or erase() the difference is the value itself.
    cameraBufferIn_[index] = value ^ cameraBufferRemote_[index];
    cameraBufferRemote_[index] = value;
  }
}

// Packs the difference left by the last takePicture() and changes no state. The caller provides
// room for the leading byte and, for each row, a two-byte length and the compressed data.
int32_t cameraFrameEncoder::packFrame(uint8_t* out) const {
  int32_t offset = 0;
  stuffChar(out, &offset, 0);
  uint8_t row[cameraRowBytes];
  for (int32_t y = 0; y < cameraHeightGui; ++y) {
    const uint16_t* values = cameraBufferIn_.data() + y * cameraWidthGui;
    for (int32_t x = 0; x < cameraWidthGui; ++x) {
      row[x * 2] = static_cast<uint8_t>(values[x] >> 8);
      row[x * 2 + 1] = static_cast<uint8_t>(values[x]);
    }
    // The packed length is known only after compression, so its two bytes are skipped here and
    // filled in through a separate offset.
    const int32_t lengthAt = offset;
    offset += 2;
    const int32_t packed = compress_block(row, out + offset, cameraRowBytes);
    int32_t at = lengthAt;
    stuffShort(out, &at, packed);
    offset += packed;
  }
  return offset;
}

// The next picture is then sent as a difference from zeros, which decodes properly only if the
// decoder is erased at the same point in the sequence.
void cameraFrameEncoder::erase() {
  std::fill(cameraBufferRemote_.begin(), cameraBufferRemote_.end(), 0);
  std::fill(cameraBufferIn_.begin(), cameraBufferIn_.end(), 0);
}

cameraFrameDecoder::cameraFrameDecoder() : cameraBuffer_(cameraPixels, 0), scratch_(cameraPixels, 0) {}

// Returns false for a message that ends early, a row length of zero or less, or a row that does
// not expand to exactly cameraRowBytes. The encoder has already moved on by then, so later
// differences decode wrongly until both sides are erased.
bool cameraFrameDecoder::applyFrame(const uint8_t* data, int32_t length) {
  byteReader reader(data, length);
  reader.readChar();
  uint8_t row[cameraRowBytes];
  for (int32_t y = 0; y < cameraHeightGui; ++y) {
    const int32_t packed = reader.readShort();
    if (!reader.ok() || packed <= 0) return false;
    const uint8_t* bytes = reader.take(packed);
    if (!bytes) return false;
    if (expand_block(bytes, packed, row, cameraRowBytes) != cameraRowBytes) return false;
    uint16_t* values = scratch_.data() + y * cameraWidthGui;
    for (int32_t x = 0; x < cameraWidthGui; ++x)
      values[x] = static_cast<uint16_t>((row[x * 2] << 8) | row[x * 2 + 1]);
  }
  // Applied only once every row has read well, so a bad message leaves no half frame.
  for (int32_t index = 0; index < cameraPixels; ++index) cameraBuffer_[index] ^= scratch_[index];
  return true;
}

void cameraFrameDecoder::toPicture(uint32_t* picture) const {
  for (int32_t index = 0; index < cameraPixels; ++index) picture[index] = widenCameraValue(cameraBuffer_[index]);
}

void cameraFrameDecoder::erase() { std::fill(cameraBuffer_.begin(), cameraBuffer_.end(), 0); }

// The tiles cover 320 x 230 pixels without gap or overlap: columns of 100, 100, 100 and 20, rows
// of 100, 100 and 30.
const std::array<cameraSection, 12> palmSections = {{
    {0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}, {300, 0, 20, 100},
    {0, 100, 100, 100}, {100, 100, 100, 100}, {200, 100, 100, 100}, {300, 100, 20, 100},
    {0, 200, 100, 30}, {100, 200, 100, 30}, {200, 200, 100, 30}, {300, 200, 20, 30},
}};

int32_t packPalmSection(uint8_t* out, const uint32_t* picture, const cameraSection& section) {
  // Holds two bytes for each of 10000 pixels, so a section may be no larger than 100 x 100, the
  // largest in palmSections.
  uint8_t values[100 * 100 * 2];
  int32_t count = 0;
  for (int32_t row = 0; row < section.height; ++row) {
    for (int32_t column = 0; column < section.width; ++column) {
      const uint16_t value = to565(picture[(section.y + row) * cameraWidthGui + section.x + column]);
      values[count++] = static_cast<uint8_t>(value >> 8);
      values[count++] = static_cast<uint8_t>(value);
    }
  }
  int32_t offset = 0;
  stuffChar(out, &offset, 233);
  stuffString(out, &offset, "");
  stuffShort(out, &offset, section.x);
  stuffShort(out, &offset, section.y);
  stuffShort(out, &offset, section.width);
  stuffShort(out, &offset, section.height);
  const int32_t lengthAt = offset;
  offset += 2;
  const int32_t packed = compress_block(values, out + offset, count);
  int32_t at = lengthAt;
  stuffShort(out, &at, packed);
  return offset + packed;
}

int32_t packPalmFrameEnd(uint8_t* out) {
  int32_t offset = 0;
  stuffChar(out, &offset, 234);
  stuffChar(out, &offset, 0);
  return offset;
}

// Starts after the type byte that packPalmSection() writes first, so the caller must already have
// read it.
bool readPalmSection(byteReader& reader, uint32_t* picture, std::vector<uint8_t>& scratch) {
  reader.readStringInPlace();
  const int32_t x = reader.readShort();
  const int32_t y = reader.readShort();
  const int32_t width = reader.readShort();
  const int32_t height = reader.readShort();
  const int32_t packed = reader.readShort();
  // The rectangle must lie inside the picture, since the rows below are written without further
  // checks. It also keeps the expanded size within cameraPixels * 2, the least size of scratch.
  if (!reader.ok() || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > cameraWidthGui ||
      y + height > cameraHeightGui || packed <= 0)
    return false;
  const uint8_t* bytes = reader.take(packed);
  if (!bytes) return false;
  const int32_t expected = width * height * 2;
  if (scratch.size() < static_cast<size_t>(cameraPixels) * 2) scratch.resize(static_cast<size_t>(cameraPixels) * 2);
  // The size is compared before a pixel is written, so a refused section leaves the picture as it
  // was.
  if (expand_block(bytes, packed, scratch.data(), static_cast<int32_t>(scratch.size())) != expected) return false;
  const uint8_t* value = scratch.data();
  for (int32_t row = 0; row < height; ++row) {
    uint32_t* target = picture + (y + row) * cameraWidthGui + x;
    for (int32_t column = 0; column < width; ++column, value += 2)
      target[column] = from565(static_cast<uint16_t>((value[0] << 8) | value[1]));
  }
  return true;
}

}  // namespace pendrel
