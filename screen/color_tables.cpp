/*
 * Builds three lookup tables in order of dependence: the palette, the map from reduced colours
 * into it, and the blend table, which reads both. The map computes its indices from the palette's
 * layout, so the two functions have to change together.
 */
#include "screen/color_tables.h"

#include <new>

namespace pendrel {

void initColorMap(uint32_t* globalMap) {
  for (int32_t index = 0; index < paletteSize; index++) globalMap[index] = 0;
  for (uint32_t i = 0; i <= 6; i++) {
    for (uint32_t j = 0; j <= 6; j++) {
      for (uint32_t k = 0; k <= 4; k++) {
        globalMap[35 * i + 5 * j + k] = ((42 * i) << 16) | ((42 * j) << 8) | (63 * k);
      }
    }
  }
  for (uint32_t n = 0; n <= 7; n++) {
    uint32_t grey = 255 * n / 7;
    globalMap[246 + n] = (grey << 16) | (grey << 8) | grey;
  }
  globalMap[255] = 0xFFFFFFFFu;
}

void makeColorMapTable(uint8_t* colorMapConversion) {
  for (uint32_t r3 = 0; r3 < 8; r3++) {
    for (uint32_t g3 = 0; g3 < 8; g3++) {
      for (uint32_t b3 = 0; b3 < 8; b3++) {
        uint32_t value;
        if (r3 == g3 && g3 == b3) {
          // Equal channels take the grey ramp: r3 = 3 gives entry 249, whose level is 255 * 3 / 7
          // = 109.
          value = r3 == 0 ? 0 : 246 + r3;
        } else {
          // Rounds the level 32 * r3 to the nearest cube step: 5 gives (160 + 21) / 42 = 4.
          uint32_t r = (32 * r3 + 21) / 42;
          uint32_t g = (32 * g3 + 21) / 42;
          uint32_t b = (32 * b3 + 32) / 63;
          value = 35 * r + 5 * g + b;
        }
        colorMapConversion[(r3 << 6) | (g3 << 3) | b3] = static_cast<uint8_t>(value);
      }
    }
  }
}

void createBlendColorsInMem(const uint32_t* globalMap, const uint8_t* colorMapConversion,
                            uint8_t* blendedColors) {
  for (uint32_t a = 0; a < 256; a++) {
    uint32_t ra = (globalMap[a] >> 16) & 0xFF, ga = (globalMap[a] >> 8) & 0xFF, ba = globalMap[a] & 0xFF;
    for (uint32_t b = 0; b < 256; b++) {
      uint32_t rb = (globalMap[b] >> 16) & 0xFF, gb = (globalMap[b] >> 8) & 0xFF, bb = globalMap[b] & 0xFF;
      // Bits 6 to 8 of a sum are the top three bits of the average: 200 + 100 = 300 gives 4, as
      // 150 >> 5 does.
      uint32_t index = ((ra + rb) & 0x1C0) | (((ga + gb) >> 3) & 0x38) | ((ba + bb) >> 6);
      blendedColors[(a << 8) | b] = colorMapConversion[index];
    }
  }
}

std::unique_ptr<colorTables> colorTables::create() {
  std::unique_ptr<colorTables> tables(new (std::nothrow) colorTables);
  if (!tables) return nullptr;
  initColorMap(tables->globalMap);
  makeColorMapTable(tables->colorMapConversion);
  createBlendColorsInMem(tables->globalMap, tables->colorMapConversion, tables->blendedColors);
  return tables;
}

}  // namespace pendrel
