#pragma once
// Geometry and colour values shared by every window, control and drawing operation.

#include <cstdint>

namespace pendrel {

struct rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct point {
  int32_t x = 0;
  int32_t y = 0;
};

// 0xAARRGGBB: red in bits 16-23, green in 8-15, blue in 0-7.
using rgb = uint32_t;

inline rect newrect(int32_t x, int32_t y, int32_t width, int32_t height) { return {x, y, width, height}; }
inline rgb makergb(uint8_t red, uint8_t green, uint8_t blue) {
  return (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
}
inline uint8_t redof(rgb colour) { return uint8_t(colour >> 16); }
inline uint8_t greenof(rgb colour) { return uint8_t(colour >> 8); }
inline uint8_t blueof(rgb colour) { return uint8_t(colour); }

}  // namespace pendrel
