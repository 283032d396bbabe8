#pragma once
// One pixel surface: a band of the display or one of the engine's copies of what the viewer
// holds. A surface holds the rows firstRow .. firstRow + height - 1 (a copy all of them, from
// row 0); pixel (x, y) lies at base + (y - firstRow) * rowBytes + x * bytesPerPixel. Every
// reader uses that formula, also where a sample passes the end of a row, so a surface must
// keep a few bytes of slack after its last row when it is read with sampling (see
// surfaceSlackBytes).

#include <cstddef>
#include <cstdint>

namespace pendrel {

struct screenInfo {
  uint8_t* base = nullptr;
  uint32_t bytesPerPixel = 0;  // 1, 2 or 4
  uint32_t rowBytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t firstRow = 0;
};

// Sampled reads may touch up to three pixels beyond the right edge of the last row; a block
// that backs a surface is allocated this many bytes larger than rowBytes * height.
constexpr uint32_t surfaceSlackBytes = 3 * 4;

inline uint8_t* pixelAddress(const screenInfo& surface, uint32_t x, uint32_t y) {
  return surface.base + static_cast<size_t>(y - surface.firstRow) * surface.rowBytes + static_cast<size_t>(x) * surface.bytesPerPixel;
}

}  // namespace pendrel
