/*
 * Checks the two records of changed display areas: a map that marks cells of 4 by 4 pixels, and a
 * rectangle list of fixed capacity. The map is sized first, then marked, asked whether a section
 * is touched, and settled section by section. Both round towards too much change, so a section may
 * be looked at needlessly but a reported change is kept.
 */
#include <gtest/gtest.h>

#include "platform/display_change_hints.h"
#include "screen/changed_area_map.h"

namespace pendrel {
namespace {

struct markCase {
  const char* what;
  sectionRecord marked;  // as x, y, width, height
  sectionRecord section;
  bool touches;
};

// Sections are tested by whole cells: one 165 wide ends at pixel 164, inside the cell of pixels
// 164 to 167, so marks at 165 and 166 touch it. One 164 wide ends on a cell edge.
TEST(ChangedAreaMap, AMarkTouchesTheSectionsItReachesAndNoOthers) {
  const markCase cases[] = {
      {"inside", {10, 10, 2, 2}, {0, 0, 164, 164}, true},
      {"the last pixel of the section", {163, 163, 1, 1}, {0, 0, 164, 164}, true},
      {"the first pixel past it", {164, 0, 1, 1}, {0, 0, 164, 164}, false},
      {"below it", {0, 164, 164, 10}, {0, 0, 164, 164}, false},
      {"within its last cell but past it", {165, 10, 2, 2}, {0, 0, 165, 164}, true},
      {"a cell the section shares with another", {166, 10, 1, 1}, {0, 0, 165, 164}, true},
      {"clipped away: left of the area", {-20, 0, 10, 10}, {0, 0, 164, 164}, false},
      {"reaching in from the left", {-20, 0, 21, 1}, {0, 0, 164, 164}, true},
      {"past the area's right edge", {400, 0, 50, 50}, {328, 0, 72, 164}, false},
  };
  for (const markCase& c : cases) {
    SCOPED_TRACE(c.what);
    changedAreaMap map;
    map.resize(400, 300);
    map.mark(c.marked.x, c.marked.y, c.marked.width, c.marked.height);
    EXPECT_EQ(map.touches(c.section), c.touches);
  }
}

TEST(ChangedAreaMap, SettlingClearsOnlyCellsWhollyInsideTheSection) {
  changedAreaMap map;
  map.resize(402, 302);  // neither side a whole number of cells
  map.markAll();
  const int64_t all = map.markedCells();
  // Partial cells count: 402 / 4 rounds up to 101 columns, 302 / 4 to 76 rows.
  EXPECT_EQ(all, 101 * 76);
  // Ends inside a cell on the right and at the bottom: those cells stay marked.
  const sectionRecord partial{0, 0, 166, 10};
  map.settle(partial);
  EXPECT_TRUE(map.touches(partial));
  EXPECT_FALSE(map.touches({0, 0, 164, 8}));
  // Here the division rounds down: 166 / 4 gives 41 columns and 10 / 4 gives 2 rows.
  EXPECT_EQ(map.markedCells(), all - 41 * 2);
  // A section reaching the area's edges settles the cells that stick out past them.
  map.settle({328, 164, 74, 138});
  EXPECT_FALSE(map.touches({328, 164, 74, 138}));
  map.settle({0, 0, 402, 302});
  EXPECT_EQ(map.markedCells(), 0);
  EXPECT_FALSE(map.touches({0, 0, 402, 302}));
}

TEST(ChangedAreaMap, MarkingTwiceCountsACellOnce) {
  changedAreaMap map;
  map.resize(100, 100);
  map.mark(0, 0, 8, 8);
  map.mark(4, 4, 8, 8);
  // Both marks cover four cells and share the one at pixel (4, 4), so the second adds three.
  EXPECT_EQ(map.markedCells(), 4 + 3);
  map.release();
  EXPECT_FALSE(map.touches({0, 0, 100, 100}));
}

TEST(ChangedAreas, AFullListBecomesTheAreaThatBoundsEverything) {
  changedAreas areas;
  for (uint32_t i = 0; i < changedAreaCapacity; ++i) addChangedArea(areas, {i * 10, i, 5, 5});
  ASSERT_EQ(areas.count, changedAreaCapacity);
  addChangedArea(areas, {0, 700, 1, 1});
  ASSERT_EQ(areas.count, 1u);
  // The right edge comes from the last area of the loop, the bottom from the added one: 700 + 1.
  EXPECT_EQ(areas.areas[0], (displayArea{0, 0, (changedAreaCapacity - 1) * 10 + 5, 701}));
  addChangedArea(areas, {5, 5, 0, 3});  // empty areas are dropped
  EXPECT_EQ(areas.count, 1u);
}

}  // namespace
}  // namespace pendrel
