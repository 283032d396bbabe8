#pragma once
// The viewer's 8-bit palette, the table that maps a colour into it and the table that blends
// two palette colours for halving. All three are fixed for the run: build one colorTables
// when the program starts and hand it to the conversions and to the shrinking.

#include <cstdint>
#include <memory>

namespace pendrel {

constexpr int32_t paletteSize = 256;
constexpr int32_t colorMapSize = 512;
constexpr int32_t blendTableSize = 65536;

// Shown when the tables cannot be allocated.
inline constexpr const char* blendTableAllocationText = "Error allocating blended color array!";

// Fills the viewer palette: a 7 x 7 x 5 colour cube at 0..244, eight greys at 246..253 and
// white at 255. Entries 245 and 254 are never produced and stay 0.
void initColorMap(uint32_t* globalMap);

// Fills the 512-entry map from the top three bits of red, green and blue to a palette index.
void makeColorMapTable(uint8_t* colorMapConversion);

// Fills the 65536-entry blend table: entry a * 256 + b is the palette index closest to the
// average of palette colours a and b.
void createBlendColorsInMem(const uint32_t* globalMap, const uint8_t* colorMapConversion,
                            uint8_t* blendedColors);

struct colorTables {
  uint32_t globalMap[paletteSize];
  uint8_t colorMapConversion[colorMapSize];
  uint8_t blendedColors[blendTableSize];

  // Builds all three; null when the memory is not there (report blendTableAllocationText).
  static std::unique_ptr<colorTables> create();

  uint8_t blend(uint8_t a, uint8_t b) const { return blendedColors[(a << 8) | b]; }
  // Palette index of an 8-bit colour.
  uint8_t indexOf(uint32_t red, uint32_t green, uint32_t blue) const {
    return colorMapConversion[((red >> 5) << 6) | ((green >> 5) << 3) | (blue >> 5)];
  }
};

}  // namespace pendrel
