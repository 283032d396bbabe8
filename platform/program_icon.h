#pragma once
// The programs' icons as pixels, for the windows (window managers show them in task bars and
// switchers); the SVG files installed with the programs draw the same pictures.

#include <cstdint>
#include <vector>

namespace pendrel {

enum class programIcon { pendrel, varrow };

inline constexpr int programIconSize = 48;

// programIconSize x programIconSize pixels, row by row, 4 bytes each: red, green, blue, alpha.
std::vector<uint8_t> programIconPixels(programIcon which);

}  // namespace pendrel
