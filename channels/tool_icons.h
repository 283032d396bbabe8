#pragma once
// The 17 tool pictures, 32 by 32, drawn by code in the current colour.

#include <cstdint>

namespace pendrel {

enum : int { toolIconSize = 32 };

// Draws tool's picture with its top left at (x, y).
void drawToolIcon(int32_t tool, int x, int y);

}  // namespace pendrel
