#pragma once
// Where the viewer's copy may no longer match the display, as far as the display's change
// hints tell: the shared area in cells of 4 x 4 pixels, each marked or not. A changed area
// marks every cell it touches; a section compared and found equal (or sent) settles the cells
// that lie wholly inside it, so a cell that a section covers only in part stays marked until
// a section covering it whole settles it. A section touching no marked cell needs no read.

#include <cstdint>
#include <vector>

#include "screen/section_scan.h"

namespace pendrel {

class changedAreaMap {
 public:
  static constexpr int32_t cellSize = 4;

  // Sized once per session for the shared area; every cell unmarked.
  void resize(int32_t width, int32_t height);
  void release();

  void markAll();
  // Marks the cells the rectangle touches, clipped to the shared area.
  void mark(int64_t x, int64_t y, int64_t width, int64_t height);
  // Whether any cell the section touches is marked.
  bool touches(const sectionRecord& section) const;
  // Unmarks the cells that lie wholly inside the section.
  void settle(const sectionRecord& section);
  int64_t markedCells() const { return marked_; }

 private:
  struct cellRange {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool empty() const { return left >= right || top >= bottom; }
  };
  cellRange touchedCells(int64_t x, int64_t y, int64_t width, int64_t height) const;

  int32_t width_ = 0;   // pixels
  int32_t height_ = 0;
  int32_t columns_ = 0;  // cells
  int32_t rows_ = 0;
  std::vector<uint8_t> cells_;
  int64_t marked_ = 0;
};

}  // namespace pendrel
