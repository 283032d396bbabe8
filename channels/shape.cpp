// One whiteboard object and the rectangle arithmetic the board works with.

#include "channels/shape.h"

#include <algorithm>

namespace pendrel {

// Takes each edge separately, so corners (10, 2) and (4, 8) give left 4, top 2, right 10, bottom
// 8.
shapeRect canonicalRect(shapePoint from, shapePoint to) {
  return {std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y)};
}

shapeRect growRect(const shapeRect& area, int32_t by) {
  return {area.left - by, area.top - by, area.right + by, area.bottom + by};
}

shapeRect unionRect(const shapeRect& first, const shapeRect& second) {
  // Without these tests an empty rectangle at (0, 0) would stretch the result to the origin. If
  // both are empty, the second is returned as it is.
  if (first.empty()) return second;
  if (second.empty()) return first;
  return {std::min(first.left, second.left), std::min(first.top, second.top), std::max(first.right, second.right),
          std::max(first.bottom, second.bottom)};
}

// A negative count is treated as 0 and leaves no vertices.
void shape::setNumPolyPoints(int32_t count) { polyPoints_.assign(static_cast<size_t>(std::max(count, 0)), {}); }

void shape::setPolyPoint(shapePoint at, int32_t index) {
  if (index >= 0 && index < getNumPolyPoints()) polyPoints_[static_cast<size_t>(index)] = at;
}

shapePoint shape::getPolyPoint(int32_t index) const {
  if (index < 0 || index >= getNumPolyPoints()) return {};
  return polyPoints_[static_cast<size_t>(index)];
}

void shape::setText(const char* text) {
  // A null text is stored as empty and still counts as set, so getText then gives an empty string
  // and not "error".
  text_ = text ? text : "";
  hasText_ = true;
}

void shape::moveBy(int32_t dx, int32_t dy) {
  from_ = {from_.x + dx, from_.y + dy};
  to_ = {to_.x + dx, to_.y + dy};
  for (shapePoint& vertex : polyPoints_) vertex = {vertex.x + dx, vertex.y + dy};
}

}  // namespace pendrel
