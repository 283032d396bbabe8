// The whiteboard palette. Row 1 columns 1, 2, 5 and row 2 columns 1, 2, 5 are row 0's orange,
// yellow and purple darkened and lightened, each by its own amount.

#include "channels/whiteboard_palette.h"

#include <algorithm>

namespace pendrel {

namespace {

// The zeros in rows 1 and 2 stand only until the constructor writes the computed shades over them;
// the zero that ends row 3 is a real black.
constexpr boardColour shownRows[boardPaletteShownRows][boardPaletteColumns] = {
    {0xff0000, 0xff8000, 0xffff00, 0x00ff00, 0x0000ff, 0xc000ff, 0x808080},
    {0x800000, 0, 0, 0x008000, 0x000080, 0, 0xc0c0c0},
    {0xffc0ff, 0, 0, 0x80ff80, 0x80c0ff, 0, 0x404040},
    {0xffafaf, 0x603000, 0xffffff, 0x80ff00, 0x00ffff, 0xff00ff, 0x000000},
};

struct shadedColumn {
  int32_t column;
  double factor;
};
// Truncation makes the amounts 51 for 0.2 (51.2), 58 for 0.23 (58.88) and 128 for 0.5.
constexpr shadedColumn shadedColumns[] = {{1, 0.2}, {2, 0.23}, {5, 0.5}};

// Clamps each component on its own, so none borrows from or carries into its neighbour: 0xff8000
// shifted by -51 gives 0xcc4d00, by +51 0xffb333.
boardColour shifted(boardColour rgb, int32_t amount) {
  boardColour result = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t component = std::clamp(int32_t((rgb >> shift) & 0xff) + amount, 0, 255);
    result |= boardColour(component) << shift;
  }
  return result;
}

}  // namespace

whiteboardPalette::whiteboardPalette() {
  for (int32_t row = 0; row < boardPaletteShownRows; ++row)
    for (int32_t column = 0; column < boardPaletteColumns; ++column) makeMyColor(column, row, shownRows[row][column]);
  // Runs after the rows are copied, because the base is read back from row 0, where index and
  // column are equal.
  for (const shadedColumn& shaded : shadedColumns) {
    const boardColour base = colour(shaded.column);
    makeMyColor(shaded.column, 1, darkened(base, shaded.factor));
    makeMyColor(shaded.column, 2, lightened(base, shaded.factor));
  }
}

boardColour whiteboardPalette::colour(int32_t index) const {
  if (index < 0 || index >= boardPaletteSize) return 0;
  return colors_[size_t(index)];
}

void whiteboardPalette::makeMyColor(int32_t column, int32_t row, boardColour rgb) {
  // Without the column test, column 7 of row 0 would land on index 7, which is row 1 column 0.
  if (column < 0 || column >= boardPaletteColumns || row < 0 || row >= boardPaletteRows) return;
  colors_[size_t(row * boardPaletteColumns + column)] = rgb & 0xffffff;
}

boardColour whiteboardPalette::darkened(boardColour rgb, double factor) {
  return shifted(rgb, -int32_t(factor * 256));
}

boardColour whiteboardPalette::lightened(boardColour rgb, double factor) {
  return shifted(rgb, int32_t(factor * 256));
}

}  // namespace pendrel
