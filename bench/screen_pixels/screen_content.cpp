/*
 * Draws a synthetic desktop by formula and cuts it into the inputs that the pixel and codec
 * benchmarks share. A section is converted to the three depths together with a black picture of
 * the same size, which stands for the viewer's old copy. The codec samples go one step further and
 * run the 8 and 16 bit sections through the change and equal-pixel packing. Nothing depends on
 * time or a random source, so the same frame size gives the same input in each run.
 */
#include "bench/screen_pixels/screen_content.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "screen/color_tables.h"
#include "screen/pixel_conversion.h"
#include "screen/pixel_streams.h"

namespace pendrel {

namespace {

// A hash of the position; the products wrap modulo 2^32 by design of unsigned arithmetic. The
// final shift folds high bits into the low ones: (0, 0) gives 12345, then 12345 ^ 1 = 12344.
uint32_t noise(uint32_t x, uint32_t y) {
  uint32_t s = x * 73856093u ^ y * 19349663u;
  s = s * 1103515245u + 12345u;
  return s ^ (s >> 13);
}

// The first matching region wins, so the order of the tests is part of the layout. Expects a
// height of at least 300, as height - 300 is unsigned.
uint32_t desktopPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (y < 24) return 0xECECEC;                                   // menu bar
  if (x < 240) return y % 64 < 48 ? 0x2A5DB0 : 0x1E4A90;          // side bar of icons
  // Here 240 <= x < width, so the divisor cannot be zero. At width 1920 and x = 1080 the green
  // ramp is 840 * 255 / 1680 = 127.
  if (y < 48) return (((x - 240) * 255 / (width - 240)) << 8) | 0x404080;  // title gradient
  if (x < width / 2 + 300 && y < height - 300) {                  // a text editor
    // Text lines are 18 rows with 6 left blank, and character cells 9 columns with 3 left blank.
    // Each further line moves the five-step pattern by 7, so neighbouring lines differ.
    const bool ink = ((x / 2 + (y / 18) * 7) % 5 < 2) && (y % 18 < 12) && (x % 9 < 6);
    return ink ? 0x202020 : 0xFFFFFF;
  }
  if (y > height - 300) {                                         // a photo
    // Five bits of noise a channel; blue, for one, stays between 0x40 and 0x5F.
    const uint32_t n = noise(x, y) & 0x1F1F1F;
    return ((x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40) + n;
  }
  return 0xD8D8D8;                                                // flat panel
}

constexpr uint32_t frameWidth = 1920, frameHeight = 1080, sectionSide = 164;

// A picture with the slack past its last pixel that the converter's reads may touch.
struct ownedPicture {
  ownedPicture(std::vector<uint32_t> frame, uint32_t width, uint32_t height) : pixels(std::move(frame)) {
    pixels.resize(pixels.size() + surfaceSlackBytes / 4);
    // Points into pixels, so it is set after the resize, and pixels must not be resized again. A
    // copied ownedPicture would still point at the source's storage.
    info = {reinterpret_cast<uint8_t*>(pixels.data()), 4, width * 4, width, height};
  }
  std::vector<uint32_t> pixels;
  screenInfo info;
};

template <typename Pixel, typename Convert>
std::vector<Pixel> convertRect(const pixelConverter& converter, const screenInfo& surface, uint32_t x, uint32_t y,
                               int32_t width, int32_t height, Convert convert) {
  std::vector<Pixel> out(static_cast<size_t>(width) * height);
  convert(converter, surface, x, y, width, height, out.data());
  return out;
}

struct sectionMaker {
  sectionMaker()
      : tables(colorTables::create()),
        converter(*tables),
        frame(makeDesktopFrame(frameWidth, frameHeight), frameWidth, frameHeight),
        black(std::vector<uint32_t>(sectionSide * sectionSide, 0), sectionSide, sectionSide) {}

  // x and y must lie inside the frame: past the edge the unsigned subtraction wraps and the size
  // would come out as a full 164.
  sectionSample make(const char* name, uint32_t x, uint32_t y) const {
    const int32_t w = static_cast<int32_t>(std::min(sectionSide, frameWidth - x));
    const int32_t h = static_cast<int32_t>(std::min(sectionSide, frameHeight - y));
    sectionSample s{name, w, h, {}, {}, {}, {}, {}, {}};
    s.new8 = convertRect<uint8_t>(converter, frame.info, x, y, w, h, getRectFromScreen32to8H);
    // The old copy is converted from black rather than filled with zeros, so it holds whatever
    // value this depth uses for black.
    s.old8 = convertRect<uint8_t>(converter, black.info, 0, 0, w, h, getRectFromScreen32to8H);
    s.new16 = convertRect<uint16_t>(converter, frame.info, x, y, w, h, getRectFromScreen32to16H);
    s.old16 = convertRect<uint16_t>(converter, black.info, 0, 0, w, h, getRectFromScreen32to16H);
    s.new24 = convertRect<uint32_t>(converter, frame.info, x, y, w, h, getRectFromScreen32to24H);
    s.old24 = convertRect<uint32_t>(converter, black.info, 0, 0, w, h, getRectFromScreen32to24H);
    return s;
  }

  std::unique_ptr<colorTables> tables;
  pixelConverter converter;
  ownedPicture frame, black;
};

// Copies raw 32-bit pixels without clipping, so the whole 164 x 164 square must lie inside the
// frame.
std::vector<uint32_t> section(const std::vector<uint32_t>& frame, uint32_t width, uint32_t x, uint32_t y) {
  std::vector<uint32_t> out(sectionSide * sectionSide);
  for (uint32_t row = 0; row < sectionSide; row++) {
    for (uint32_t col = 0; col < sectionSide; col++) {
      out[row * sectionSide + col] = frame[(y + row) * width + x + col];
    }
  }
  return out;
}

}  // namespace

std::vector<uint32_t> makeDesktopFrame(uint32_t width, uint32_t height) {
  std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) frame[static_cast<size_t>(y) * width + x] = desktopPixel(x, y, width, height);
  }
  return frame;
}

std::vector<sectionSample> makeSectionSamples() {
  const sectionMaker maker;
  // makeCodecSamples takes the first three by position, so their order matters. The window section
  // spans menu bar, title, editor and, from x = 1260, the flat panel; the corner one is cut to 116
  // x 96.
  return {maker.make("text", 500, 200), maker.make("photo", 1000, 850), maker.make("window", 1100, 0),
          maker.make("corner", 11 * sectionSide, 6 * sectionSide)};
}

// Gives 84 sections, row by row from the top left, with those at the right and bottom edges cut to
// the frame.
std::vector<sectionSample> makeFrameSections() {
  const sectionMaker maker;
  std::vector<sectionSample> sections;
  for (uint32_t y = 0; y < frameHeight; y += sectionSide) {
    for (uint32_t x = 0; x < frameWidth; x += sectionSide) sections.push_back(maker.make("frame", x, y));
  }
  return sections;
}

std::vector<codecSample> makeCodecSamples() {
  std::vector<codecSample> samples;
  // The pixel streams of sections sent against a black copy, at depths 8 and 16.
  const char* names[][2] = {{"text8", "text16"}, {"photo8", "photo16"}, {"window8", "window16"}};
  const std::vector<sectionSample> sections = makeSectionSamples();
  for (size_t i = 0; i < 3; i++) {
    const sectionSample& s = sections[i];
    const int32_t count = s.width * s.height;
    // The stream buffer is sized for two-byte pixels and serves both depths; each result is copied
    // into its sample before the next one overwrites it.
    std::vector<uint8_t> commands(changeStreamBound(count)), changed8(count), stream(pixelStreamBound(count, 2));
    std::vector<uint16_t> changed16(count);
    int32_t commandLength, changedCount, streamLength;
    const uint8_t* pixels8 = compactUnchangedPixels8(count, s.new8.data(), s.old8.data(), commands.data(),
                                                     changed8.data(), &commandLength, &changedCount);
    compressEqualPixels8(pixels8, changedCount, stream.data(), &streamLength);
    samples.push_back({names[i][0], std::vector<uint8_t>(stream.begin(), stream.begin() + streamLength)});
    const uint16_t* pixels16 = compactUnchangedPixels16(count, s.new16.data(), s.old16.data(), commands.data(),
                                                        changed16.data(), &commandLength, &changedCount);
    compressEqualPixels16(pixels16, changedCount, stream.data(), &streamLength);
    samples.push_back({names[i][1], std::vector<uint8_t>(stream.begin(), stream.begin() + streamLength)});
  }
  // A red plane of new XOR old for a text section whose copy held the previous line layout.
  const std::vector<uint32_t> frame = makeDesktopFrame(frameWidth, frameHeight);
  // Rows 200 and 218 are one 18-row text line apart, so the blank gaps coincide and only the ink
  // pattern differs.
  const std::vector<uint32_t> now = section(frame, frameWidth, 500, 200), before = section(frame, frameWidth, 500, 218);
  std::vector<uint8_t> plane(now.size());
  // Where ink meets paper the red byte is 0x20 ^ 0xFF = 0xDF; where both agree it is 0.
  for (size_t i = 0; i < plane.size(); i++) plane[i] = static_cast<uint8_t>((now[i] ^ before[i]) >> 16);
  samples.push_back({"textPlane24", plane});
  return samples;
}

}  // namespace pendrel
