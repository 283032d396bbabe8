/*
 * Keeps one byte flag per cell and a running count of the set flags. Marking rounds a rectangle
 * outward to the cells it touches, while settling rounds a section inward, so covering part of a
 * cell never clears it. The count has to agree with the flags after each change, because touches
 * and settle return at once when it is zero.
 */
#include "screen/changed_area_map.h"

#include <algorithm>
#include <cstring>

namespace pendrel {

void changedAreaMap::resize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // Rounded up, so a partial cell at the right or bottom edge has its own flag: a width of 10
  // gives (10 + 3) / 4 = 3 columns.
  columns_ = (width_ + cellSize - 1) / cellSize;
  rows_ = (height_ + cellSize - 1) / cellSize;
  cells_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), 0);
  marked_ = 0;
}

void changedAreaMap::release() {
  cells_ = {};
  width_ = height_ = columns_ = rows_ = 0;
  marked_ = 0;
}

void changedAreaMap::markAll() {
  std::fill(cells_.begin(), cells_.end(), 1);
  marked_ = static_cast<int64_t>(cells_.size());
}

// Clips first, then rounds left and top down, right and bottom up: x = 3 with width = 2 ends at 5
// and gives columns 0 and 1. A negative size counts as zero.
changedAreaMap::cellRange changedAreaMap::touchedCells(int64_t x, int64_t y, int64_t width, int64_t height) const {
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(x + std::max<int64_t>(width, 0), width_);
  const int64_t bottom = std::min<int64_t>(y + std::max<int64_t>(height, 0), height_);
  if (left >= right || top >= bottom) return {};
  return {static_cast<int32_t>(left / cellSize), static_cast<int32_t>(top / cellSize),
          static_cast<int32_t>((right + cellSize - 1) / cellSize), static_cast<int32_t>((bottom + cellSize - 1) / cellSize)};
}

void changedAreaMap::mark(int64_t x, int64_t y, int64_t width, int64_t height) {
  const cellRange r = touchedCells(x, y, width, height);
  if (r.empty()) return;
  for (int32_t row = r.top; row < r.bottom; ++row) {
    uint8_t* cell = cells_.data() + static_cast<size_t>(row) * columns_;
    for (int32_t column = r.left; column < r.right; ++column) {
      // Only a cell that was 0 adds to the count, so overlapping rectangles do not count it twice.
      marked_ += cell[column] == 0;
      cell[column] = 1;
    }
  }
}

bool changedAreaMap::touches(const sectionRecord& s) const {
  if (marked_ == 0) return false;
  const cellRange r = touchedCells(s.x, s.y, s.width, s.height);
  if (r.empty()) return false;
  const size_t count = static_cast<size_t>(r.right - r.left);
  for (int32_t row = r.top; row < r.bottom; ++row) {
    const uint8_t* cell = cells_.data() + static_cast<size_t>(row) * columns_ + r.left;
    if (std::memchr(cell, 1, count)) return true;
  }
  return false;
}

void changedAreaMap::settle(const sectionRecord& s) {
  if (marked_ == 0 || s.width <= 0 || s.height <= 0) return;
  // Only cells wholly inside the section; a cell reaching past the shared area's edge counts
  // as inside when the section reaches that edge, since nothing lies beyond it.
  const int64_t right = int64_t{s.x} + s.width, bottom = int64_t{s.y} + s.height;
  // Rounded up here and down at the far edge: x = 3 with width = 10 ends at 13, which leaves cells
  // 1 and 2.
  const int32_t left = static_cast<int32_t>((std::max<int64_t>(s.x, 0) + cellSize - 1) / cellSize);
  const int32_t top = static_cast<int32_t>((std::max<int64_t>(s.y, 0) + cellSize - 1) / cellSize);
  const int32_t rightCell = right >= width_ ? columns_ : static_cast<int32_t>(right / cellSize);
  const int32_t bottomCell = bottom >= height_ ? rows_ : static_cast<int32_t>(bottom / cellSize);
  for (int32_t row = top; row < bottomCell; ++row) {
    uint8_t* cell = cells_.data() + static_cast<size_t>(row) * columns_;
    for (int32_t column = left; column < rightCell; ++column) {
      marked_ -= cell[column];
      cell[column] = 0;
    }
  }
}

}  // namespace pendrel
