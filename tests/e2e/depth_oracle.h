#pragma once
// What a viewer should hold for a screen pixel at each sending depth, worked out here from the
// documented packing rules alone (not with the engine's converters), so the end-to-end
// comparison is an independent check of the whole road from X server to viewer.

#include <cstdint>

namespace pendrel::e2e {

// The 8-bit palette index of 0x00RRGGBB: its top three bits per channel, greys onto the
// eight grey entries, other colours onto the 7 x 7 x 5 colour cube.
inline uint32_t expectedIndex8(uint32_t rgb) {
  const uint32_t r3 = (rgb >> 21) & 7, g3 = (rgb >> 13) & 7, b3 = (rgb >> 5) & 7;
  if (r3 == g3 && g3 == b3) return r3 == 0 ? 0 : 246 + r3;
  return 35 * ((32 * r3 + 21) / 42) + 5 * ((32 * g3 + 21) / 42) + (32 * b3 + 32) / 63;
}

inline uint32_t expectedValue16(uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
}

// The value a viewer picture holds at a depth for a screen pixel.
inline uint32_t expectedValue(int depth, uint32_t rgb) {
  switch (depth) {
    case 8: return expectedIndex8(rgb);
    case 16: return expectedValue16(rgb);
    default: return rgb & 0xFFFFFF;
  }
}

}  // namespace pendrel::e2e
