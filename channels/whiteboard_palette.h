#pragma once
// The whiteboard's colours: 42 entries in 6 rows of 7 (index = row * 7 + column), of which
// rows 0 to 3 are offered and rows 4 and 5 are black. Shapes carry an index, so both sides
// must hold the same table.

#include <array>
#include <cstdint>

namespace pendrel {

// 0x00RRGGBB.
using boardColour = uint32_t;

enum : int32_t { boardPaletteColumns = 7, boardPaletteRows = 6, boardPaletteShownRows = 4, boardPaletteSize = 42 };

class whiteboardPalette {
 public:
  whiteboardPalette();

  // Entry index, or black for an index outside the table (a peer may send any number).
  boardColour colour(int32_t index) const;
  void makeMyColor(int32_t column, int32_t row, boardColour rgb);

  // Each component lowered (floored at 0) or raised (capped at 255) by trunc(factor * 256).
  static boardColour darkened(boardColour rgb, double factor);
  static boardColour lightened(boardColour rgb, double factor);

 private:
  std::array<boardColour, boardPaletteSize> colors_{};
};

}  // namespace pendrel
