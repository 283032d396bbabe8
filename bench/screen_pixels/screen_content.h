#pragma once
// Desktop-like pictures for the benchmarks: window chrome, text, gradients and a photo area.

#include <cstdint>
#include <vector>

namespace pendrel {

// A width x height frame of 32-bit pixels 0x00RRGGBB.
std::vector<uint32_t> makeDesktopFrame(uint32_t width, uint32_t height);

// Codec inputs of a 164 x 164 section: named byte strings as the tile encoder packs them.
struct codecSample {
  const char* name;
  std::vector<uint8_t> data;
};
std::vector<codecSample> makeCodecSamples();

}  // namespace pendrel
