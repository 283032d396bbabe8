/*
 * Collects changed areas in a fixed list and, when it overflows, folds them into one bounding
 * rectangle.
 */
#include "platform/display_change_hints.h"

#include <algorithm>

namespace pendrel {

namespace {

displayArea bounding(const displayArea& a, const displayArea& b) {
  const uint64_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  // Summed in 64 bits because position plus size can exceed 32.
  const uint64_t right = std::max<uint64_t>(uint64_t{a.x} + a.width, uint64_t{b.x} + b.width);
  const uint64_t bottom = std::max<uint64_t>(uint64_t{a.y} + a.height, uint64_t{b.y} + b.height);
  return {static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right - left),
          static_cast<uint32_t>(bottom - top)};
}

}  // namespace

void addChangedArea(changedAreas& out, const displayArea& area) {
  // An empty area would still stretch the bounding rectangle to its corner.
  if (area.width == 0 || area.height == 0) return;
  if (out.count < changedAreaCapacity) {
    out.areas[out.count++] = area;
    return;
  }
  // Full: from here on one area covers everything reported.
  displayArea all = area;
  for (uint32_t i = 0; i < out.count; ++i) all = bounding(all, out.areas[i]);
  out.areas[0] = all;
  // Later areas fill the slots after this one until the list is full again.
  out.count = 1;
}

}  // namespace pendrel
