#pragma once
// Desktop-like pictures for the benchmarks: window chrome, text, gradients and a photo area.

#include <cstdint>
#include <vector>

namespace pendrel {

// A width x height frame of 32-bit pixels 0x00RRGGBB.
std::vector<uint32_t> makeDesktopFrame(uint32_t width, uint32_t height);

// A section of the desktop frame converted to the three sending depths, with the black copy
// it is compared with when the viewer's first picture is sent.
struct sectionSample {
  const char* name;
  int32_t width, height;
  std::vector<uint8_t> new8, old8;
  std::vector<uint16_t> new16, old16;
  std::vector<uint32_t> new24, old24;
};
// The 164 x 164 sections of a text editor area, a photo area and a window area of a
// 1920 x 1080 frame, and the 116 x 96 section at its bottom right corner.
std::vector<sectionSample> makeSectionSamples();
// Every section of a 1920 x 1080 frame, row by row as the sender meets them.
std::vector<sectionSample> makeFrameSections();

// Codec inputs of a 164 x 164 section: named byte strings as the tile encoder packs them.
struct codecSample {
  const char* name;
  std::vector<uint8_t> data;
};
std::vector<codecSample> makeCodecSamples();

}  // namespace pendrel
