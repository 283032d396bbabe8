#include "platform/program_icon.h"

namespace pendrel {
namespace {

struct colour {
  uint8_t red, green, blue;
};

struct box {
  int left, top, right, bottom;  // right and bottom not included
  bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// A screen on a stand over a coloured tile; varrow's screen shows a pointer.
colour pixelAt(programIcon which, int x, int y) {
  const colour tile = which == programIcon::pendrel ? colour{40, 70, 122} : colour{46, 125, 79};
  const colour frame{245, 245, 245};
  const colour glass = which == programIcon::pendrel ? colour{120, 170, 230} : colour{150, 215, 170};
  if (box{10, 12, 38, 32}.holds(x, y)) {
    if (!box{12, 14, 36, 30}.holds(x, y)) return frame;
    // The pointer: a right triangle from (18, 17) down to (18, 27) and across to (26, 25).
    const int dx = x - 18, dy = y - 17;
    if (which == programIcon::varrow && dx >= 0 && dy >= 0 && dy <= 10 && dx <= (dy * 8) / 10) return {20, 20, 20};
    return glass;
  }
  if (box{21, 32, 27, 36}.holds(x, y) || box{16, 36, 32, 38}.holds(x, y)) return frame;
  return tile;
}

}  // namespace

std::vector<uint8_t> programIconPixels(programIcon which) {
  std::vector<uint8_t> pixels;
  pixels.reserve(programIconSize * programIconSize * 4);
  for (int y = 0; y < programIconSize; ++y) {
    for (int x = 0; x < programIconSize; ++x) {
      // The tile's corners are cut, as the SVG's rounded rectangle.
      const bool corner = (x < 3 || x >= programIconSize - 3) && (y < 3 || y >= programIconSize - 3);
      const colour c = pixelAt(which, x, y);
      pixels.insert(pixels.end(), {c.red, c.green, c.blue, static_cast<uint8_t>(corner ? 0 : 255)});
    }
  }
  return pixels;
}

}  // namespace pendrel
