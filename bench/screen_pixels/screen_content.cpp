#include "bench/screen_pixels/screen_content.h"

#include <memory>

#include "screen/color_tables.h"
#include "screen/pixel_conversion.h"
#include "screen/pixel_streams.h"

namespace pendrel {

namespace {

uint32_t noise(uint32_t x, uint32_t y) {
  uint32_t s = x * 73856093u ^ y * 19349663u;
  s = s * 1103515245u + 12345u;
  return s ^ (s >> 13);
}

uint32_t desktopPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (y < 24) return 0xECECEC;                                   // menu bar
  if (x < 240) return y % 64 < 48 ? 0x2A5DB0 : 0x1E4A90;          // side bar of icons
  if (y < 48) return (((x - 240) * 255 / (width - 240)) << 8) | 0x404080;  // title gradient
  if (x < width / 2 + 300 && y < height - 300) {                  // a text editor
    const bool ink = ((x / 2 + (y / 18) * 7) % 5 < 2) && (y % 18 < 12) && (x % 9 < 6);
    return ink ? 0x202020 : 0xFFFFFF;
  }
  if (y > height - 300) {                                         // a photo
    const uint32_t n = noise(x, y) & 0x1F1F1F;
    return ((x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40) + n;
  }
  return 0xD8D8D8;                                                // flat panel
}

std::vector<uint32_t> section(const std::vector<uint32_t>& frame, uint32_t frameWidth, uint32_t x, uint32_t y) {
  std::vector<uint32_t> out(164 * 164);
  for (uint32_t row = 0; row < 164; row++) {
    for (uint32_t col = 0; col < 164; col++) out[row * 164 + col] = frame[(y + row) * frameWidth + x + col];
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

std::vector<codecSample> makeCodecSamples() {
  const uint32_t width = 1920, height = 1080;
  const std::vector<uint32_t> frame = makeDesktopFrame(width, height);
  const auto tables = colorTables::create();
  const pixelConverter converter(*tables);
  std::vector<codecSample> samples;

  // The pixel streams of sections sent against a black copy, at depths 8 and 16.
  struct { const char* name8; const char* name16; uint32_t x, y; } places[] = {
      {"text8", "text16", 500, 200}, {"photo8", "photo16", 1000, 850}, {"window8", "window16", 1100, 0}};
  for (const auto& place : places) {
    std::vector<uint32_t> pixels = section(frame, width, place.x, place.y);
    screenInfo surface{reinterpret_cast<uint8_t*>(pixels.data()), 4, 164 * 4, 164, 164};
    std::vector<uint8_t> new8(164 * 164), old8(164 * 164, 0), commands(changeStreamBound(164 * 164)),
        changed8(164 * 164), stream(pixelStreamBound(164 * 164, 2));
    std::vector<uint16_t> new16(164 * 164), old16(164 * 164, 0), changed16(164 * 164);
    getRectFromScreen32to8H(converter, surface, 0, 0, 164, 164, new8.data());
    getRectFromScreen32to16H(converter, surface, 0, 0, 164, 164, new16.data());
    int32_t commandLength, changedCount, streamLength;
    compactUnchangedPixels8(164 * 164, new8.data(), old8.data(), commands.data(), changed8.data(), &commandLength,
                            &changedCount);
    compressEqualPixels8(changed8.data(), changedCount, stream.data(), &streamLength);
    samples.push_back({place.name8, std::vector<uint8_t>(stream.begin(), stream.begin() + streamLength)});
    compactUnchangedPixels16(164 * 164, new16.data(), old16.data(), commands.data(), changed16.data(),
                             &commandLength, &changedCount);
    compressEqualPixels16(changed16.data(), changedCount, stream.data(), &streamLength);
    samples.push_back({place.name16, std::vector<uint8_t>(stream.begin(), stream.begin() + streamLength)});
  }
  // A red plane of new XOR old for a text section whose copy held the previous line layout.
  std::vector<uint32_t> now = section(frame, width, 500, 200), before = section(frame, width, 500, 218);
  std::vector<uint8_t> plane(164 * 164);
  for (size_t i = 0; i < plane.size(); i++) plane[i] = static_cast<uint8_t>((now[i] ^ before[i]) >> 16);
  samples.push_back({"textPlane24", plane});
  return samples;
}

}  // namespace pendrel
