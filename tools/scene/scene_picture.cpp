/*
 * Computes the picture in memory with integer arithmetic alone, so a size and a variant give the
 * same pixels everywhere. A full paint empties the text and page lists, lays down a background and
 * then covers parts of it with pages, gradients, a photo-like area and panels. Pages put only
 * their white sheet and title bar into the pixel buffer; their words are recorded as positioned
 * lines for the caller to draw. A patch changes pixels but neither list, and stays until the next
 * full paint.
 */
#include "tools/scene/scene_picture.h"

#include <algorithm>

namespace pendrel {
namespace {

// A small integer hash: the same noise on every machine and compiler.
uint32_t mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7feb352dU;
  value ^= value >> 15;
  value *= 0x846ca68bU;
  value ^= value >> 16;
  return value;
}

// Gives the grid point (x, y) a fixed value in 0..255. Hashing y with the seed before combining it
// with x keeps (x, y) and (y, x) from sharing a value by construction.
uint32_t lattice(int x, int y, uint32_t seed) {
  return mix(static_cast<uint32_t>(x) * 0x9E3779B1U ^ mix(static_cast<uint32_t>(y) + seed)) & 0xFF;
}

// Value noise in 0..255 with cells of `cell` pixels, interpolated bilinearly.
int smoothNoise(int x, int y, int cell, uint32_t seed) {
  // The cell index picks four corners, the remainder weights them: with cell 4, x = 5 lies in cell
  // 1 at offset 1, so the left corners weigh 3 and the right ones 1. Coordinates must not be
  // negative, or the remainders would be too.
  const int cx = x / cell;
  const int cy = y / cell;
  const int fx = x % cell;
  const int fy = y % cell;
  const int top = static_cast<int>(lattice(cx, cy, seed)) * (cell - fx) + static_cast<int>(lattice(cx + 1, cy, seed)) * fx;
  const int bottom =
      static_cast<int>(lattice(cx, cy + 1, seed)) * (cell - fx) + static_cast<int>(lattice(cx + 1, cy + 1, seed)) * fx;
  // The weights of the four corners add up to cell * cell, so this division brings the result back
  // to 0..255.
  return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

// Clamping keeps an out-of-range channel from spilling into its neighbour: 262 becomes 255, -8
// becomes 0.
uint32_t rgb(int red, int green, int blue) {
  auto clamp = [](int value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); };
  return clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
}

// Words are picked by hash modulo the length of this list, so adding or removing one changes the
// text of the pages.
const char* const words[] = {"session", "viewer", "pixels", "section", "tile",    "stream", "channel",
                             "depth",   "colour", "screen", "host",    "pointer", "wheel",  "keyboard",
                             "copy",    "paste",  "window", "desktop", "zoom",    "update", "the",
                             "a",       "of",     "and",    "to",      "in",      "is",     "with"};

}  // namespace

scenePicture::scenePicture(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0) {}

// Clips on all four sides; an empty or negative size paints nothing.
void scenePicture::fill(const sceneRectangle& area, uint32_t color) {
  for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height_); ++y)
    for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width_); ++x)
      pixels_[static_cast<size_t>(y) * width_ + x] = color;
}

// Does not clip, so the area must lie wholly inside the picture.
void scenePicture::paintGradients(const sceneRectangle& area, uint32_t variant) {
  const int shift = static_cast<int>(variant % 7) * 37;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      // Runs from 0 at the left edge to 255 at the right; the max avoids dividing by zero when the
      // area is one pixel wide.
      const int u = (x - area.x) * 255 / std::max(area.width - 1, 1);
      const int v = (y - area.y) * 255 / std::max(area.height - 1, 1);
      uint32_t color;
      if (y < area.y + area.height / 2)
        color = rgb((u + shift) % 256, v, 255 - u);  // a colour wheel-like band
      else
        color = rgb((u + v + shift) / 2 % 256, (u + v + shift) / 2 % 256, 64 + u / 2);  // a soft two-way ramp
      pixels_[static_cast<size_t>(y) * width_ + x] = color;
    }
}

void scenePicture::paintPhoto(const sceneRectangle& area, uint32_t seed) {
  for (int y = area.y; y < std::min(area.y + area.height, height_); ++y)
    for (int x = area.x; x < std::min(area.x + area.width, width_); ++x) {
      // Three octaves of smooth noise plus a little grain, tinted like a landscape.
      const int large = smoothNoise(x, y, 64, seed);
      // Each octave has its own seed, so the finer layers do not repeat the values of the coarse
      // one.
      const int medium = smoothNoise(x, y, 16, seed + 1);
      const int fine = smoothNoise(x, y, 4, seed + 2);
      const int grain = static_cast<int>(mix(static_cast<uint32_t>(y * width_ + x) ^ seed) & 15) - 8;
      // Weights 4, 2 and 1 over 7 stay in 0..255; the grain of -8..7 can step outside, which rgb
      // clamps.
      const int light = (large * 4 + medium * 2 + fine) / 7 + grain;
      const int sky = (y - area.y) * 255 / std::max(area.height, 1);
      pixels_[static_cast<size_t>(y) * width_ + x] =
          rgb(light * 3 / 4 + sky / 5, light * 5 / 6 + 30, light / 2 + (255 - sky) / 3);
    }
}

void scenePicture::paintPage(const sceneRectangle& area, uint32_t variant) {
  fill(area, 0xFFFFFF);
  fill({area.x, area.y, area.width, 22}, 0x3C5A8C);  // title bar
  pages_.push_back(area);
  // The area's x goes into the seed so that pages at different places get different words.
  uint32_t state = mix(variant * 7919U + static_cast<uint32_t>(area.x));
  constexpr int lineHeight = 15;
  constexpr int charWidth = 6;  // the "fixed" font is 6 x 13
  for (int baseline = area.y + 40; baseline < area.y + area.height - 4; baseline += lineHeight) {
    std::string line;
    const size_t room = static_cast<size_t>((area.width - 16) / charWidth);
    while (true) {
      // mix maps 0 to 0, so the + 1 keeps the sequence from sticking there.
      state = mix(state + 1);
      const std::string word = words[state % (sizeof(words) / sizeof(words[0]))];
      // Room is counted in characters: a page 616 wide holds (616 - 16) / 6 = 100. The word that
      // does not fit is dropped, and the next line begins with a fresh draw.
      if (line.size() + word.size() + 1 > room) break;
      line += (line.empty() ? "" : " ") + word;
    }
    texts_.push_back({area.x + 8, baseline, line});
  }
}

void scenePicture::paint(uint32_t variant) {
  texts_.clear();
  pages_.clear();
  const int halfWidth = width_ / 2;
  const int halfHeight = height_ / 2;
  // Flat desktop background with a task bar, the way most desktops look.
  fill({0, 0, width_, height_}, variant % 2 ? 0x2E5E4E : 0x4E6E8E);
  fill({0, height_ - 32, width_, 32}, variant % 2 ? 0x303030 : 0xD0D0D0);
  // This page must be painted first: the scroll command works on the front entry of the page list.
  paintPage({24, 24, halfWidth - 48, halfHeight - 48}, variant);
  paintGradients({halfWidth, 0, width_ - halfWidth, halfHeight}, variant);
  paintPhoto({0, halfHeight, halfWidth, height_ - halfHeight - 32}, variant * 3 + 11);
  // Bottom right: flat panels like dialog boxes and buttons, then a second text page.
  const uint32_t panels[] = {0xECECEC, 0xC8D8E8, 0xF4E4C4, 0x808080};
  for (int i = 0; i < 4; ++i)
    fill({halfWidth + 16 + i * (width_ - halfWidth) / 4, halfHeight + 16, (width_ - halfWidth) / 4 - 32, 120},
         panels[(i + variant) % 4]);
  paintPage({halfWidth + 16, halfHeight + 160, width_ - halfWidth - 32, height_ - halfHeight - 208}, variant + 1);
}

sceneRectangle scenePicture::paintPatch(uint32_t variant) {
  const int columns = std::max(width_ / patchSize, 1);
  const int rows = std::max(height_ / patchSize, 1);
  // Only whole grid cells are candidates. At 1920 x 1080 there are 11 columns and 6 rows; place 25
  // is column 3, row 2, so the patch starts at 492, 328.
  const uint32_t place = mix(variant) % static_cast<uint32_t>(columns * rows);
  const sceneRectangle area{static_cast<int>(place % columns) * patchSize, static_cast<int>(place / columns) * patchSize,
                            std::min(patchSize, width_), std::min(patchSize, height_)};
  paintPhoto(area, variant * 5 + 1000);
  return area;
}

}  // namespace pendrel
