#pragma once
// Where a restored window goes: its saved place, pulled back so that at least a strip of it
// stays on the main screen.

#include "shell/toolkit/types.h"

namespace pendrel {

// x, y: the saved top left; width, height: the window's size; screen: the main screen.
point keepOnScreen(int32_t x, int32_t y, int32_t width, int32_t height, rect screen);

}  // namespace pendrel
