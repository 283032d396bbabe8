/*
 * Corrects each axis separately: a window almost wholly past an edge is moved back to leave 75
 * pixels showing.
 */
#include "shell/window_place.h"

namespace pendrel {

point keepOnScreen(int32_t x, int32_t y, int32_t width, int32_t height, rect screen) {
  const int32_t right = screen.x + screen.width;
  const int32_t bottom = screen.y + screen.height;
  // Width 200 at x -195 shows only 5 pixels, so x becomes -125.
  if (!(x > 10 - width)) x = 75 - width;
  if (!(y > 10 - height)) y = 75 - height;
  if (x > right - 10) x = right - 75;
  if (y > bottom - 10) y = bottom - 75;
  return {x, y};
}

}  // namespace pendrel
