#include "screen/section_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace pendrel {
namespace {

// Every pixel of the area belongs to exactly one section, and no section is empty or sticks out.
void expectExactCover(const std::vector<sectionRecord>& sections, int32_t width, int32_t height) {
  std::vector<int> cover(static_cast<size_t>(width) * height, 0);
  for (const sectionRecord& s : sections) {
    ASSERT_GT(s.width, 0);
    ASSERT_GT(s.height, 0);
    ASSERT_GE(s.x, 0);
    ASSERT_GE(s.y, 0);
    ASSERT_LE(s.x + s.width, width);
    ASSERT_LE(s.y + s.height, height);
    for (int32_t y = s.y; y < s.y + s.height; ++y)
      for (int32_t x = s.x; x < s.x + s.width; ++x) ++cover[static_cast<size_t>(y) * width + x];
  }
  for (size_t i = 0; i < cover.size(); ++i) ASSERT_EQ(cover[i], 1) << "pixel " << i;
}

struct cutCase {
  int32_t width, height, capHeight;
  int32_t rows, columns;
  int32_t lastWidth, lastHeight;  // of the narrow column and the short row (full size when none)
};

TEST(SectionScan, CutsTheSharedAreaRowByRowWithNarrowLastSections) {
  const cutCase cases[] = {
      {1024, 768, 164, 5, 7, 40, 112},
      {1312, 900, 164, 6, 8, 164, 80},  // width an exact multiple: no narrow column
      {328, 328, 164, 2, 2, 164, 164},  // both exact: no empty section anywhere
      {1024, 768, 41, 19, 7, 40, 30},   // small sections asked for by the viewer
      {100, 30, 164, 1, 1, 100, 30},    // smaller than one section
  };
  for (const cutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " / " << c.capHeight);
    sectionScan scan;
    scan.initialize(c.width, c.height, 164, c.capHeight);
    const auto& list = scan.normalList();
    ASSERT_EQ(list.size(), static_cast<size_t>(c.rows * c.columns));
    expectExactCover(list, c.width, c.height);
    for (int32_t row = 0; row < c.rows; ++row) {
      for (int32_t column = 0; column < c.columns; ++column) {
        const sectionRecord& s = list[static_cast<size_t>(row * c.columns + column)];
        EXPECT_EQ(s.x, column * 164);
        EXPECT_EQ(s.y, row * c.capHeight);
        EXPECT_EQ(s.width, column == c.columns - 1 ? c.lastWidth : 164);
        EXPECT_EQ(s.height, row == c.rows - 1 ? c.lastHeight : c.capHeight);
      }
    }
  }
}

struct regionCase {
  int16_t x, y, width, height;
  sectionRecord expected;
};

TEST(SectionScan, PriorityRegionIsAlignedToFourAndClipped) {
  const regionCase cases[] = {
      {5, 3, 10, 10, {4, 0, 14, 14}},
      {1020, 760, 20, 20, {1020, 760, 4, 8}},
      {8, 12, 100, 50, {8, 12, 100, 50}},    // aligned already: unchanged
      {-3, -6, 10, 10, {0, 0, 14, 14}},      // remainders of negative values, then clamped
      {0, 0, 2000, 2000, {0, 0, 1024, 768}},
      {-32768, 0, 32767, 10, {0, 0, 1024, 10}},
  };
  for (const regionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.width << "," << c.height);
    sectionScan scan;
    scan.initialize(1024, 768, 164, 164);
    scan.setPriorityRegion(c.x, c.y, c.width, c.height);
    EXPECT_EQ(scan.priorityRegion(), c.expected);
    int64_t covered = 0;
    for (const sectionRecord& s : scan.priorityList()) {
      EXPECT_TRUE(s.x >= 0 && s.y >= 0 && s.x + s.width <= 1024 && s.y + s.height <= 768);
      covered += int64_t{s.width} * s.height;
    }
    EXPECT_EQ(covered, int64_t{c.expected.width} * c.expected.height);
  }
}

TEST(SectionScan, PrioritySectionsLieInsideTheRegion) {
  sectionScan scan;
  scan.initialize(1024, 768, 164, 164);
  scan.setPriorityRegion(101, 202, 400, 300);
  sectionRecord region = scan.priorityRegion();
  EXPECT_EQ(region, (sectionRecord{100, 200, 404, 304}));
  ASSERT_EQ(scan.priorityList().size(), 6u);  // 3 columns (164, 164, 76) by 2 rows (164, 140)
  for (const sectionRecord& s : scan.priorityList()) {
    EXPECT_GE(s.x, region.x);
    EXPECT_GE(s.y, region.y);
    EXPECT_LE(s.x + s.width, region.x + region.width);
    EXPECT_LE(s.y + s.height, region.y + region.height);
  }
}

TEST(SectionScan, RegionOutsideTheShareLeavesOnlyTheNormalScan) {
  sectionScan scan;
  scan.initialize(1024, 768, 164, 164);
  for (auto [x, y, w, h] : {std::array<int16_t, 4>{2000, 10, 50, 50}, {0, 0, -40, 100}, {0, 900, 50, 50}}) {
    scan.setPriorityRegion(x, y, w, h);
    EXPECT_TRUE(scan.priorityList().empty());
    int32_t row, column;
    auto first = scan.getNextRectangle(false, row, column, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, scan.normalList().front());
  }
}

TEST(SectionScan, PriorityRequestBeforeTheSessionIsIgnored) {
  sectionScan scan;
  scan.setPriorityRegion(0, 0, 100, 100);
  EXPECT_TRUE(scan.priorityList().empty());
  scan.initialize(1024, 768, 164, 164);
  scan.release();
  scan.setPriorityRegion(0, 0, 100, 100);
  EXPECT_TRUE(scan.priorityList().empty());
  int32_t row, column;
  EXPECT_FALSE(scan.getNextRectangle(false, row, column, 0));
}

TEST(SectionScan, LargeRegionKeepsTheTopRowsThatFitThePool) {
  sectionScan scan;
  scan.initialize(3840, 2160, 164, 41);  // 24 sections a row, 53 rows: 1272 in all
  scan.setPriorityRegion(0, 0, 3840, 2160);
  const int32_t rowsThatFit = priorityPoolSize / 24;  // 16
  EXPECT_EQ(scan.priorityRegion(), (sectionRecord{0, 0, 3840, rowsThatFit * 41}));
  EXPECT_EQ(scan.priorityList().size(), static_cast<size_t>(rowsThatFit * 24));
  EXPECT_LE(scan.priorityList().size(), static_cast<size_t>(priorityPoolSize));
  EXPECT_EQ(scan.priorityList().back(), (sectionRecord{23 * 164, 15 * 41, 3840 - 23 * 164, 41}));

  // A region of exactly the pool's size is kept whole.
  scan.setPriorityRegion(0, 0, 164 * 20, 41 * 20);
  EXPECT_EQ(scan.priorityList().size(), 400u);
  EXPECT_EQ(scan.priorityRegion().height, 41 * 20);
}

TEST(SectionScan, PhasesTakeAllSixteenValuesAndReturnToZero) {
  sectionScan scan;
  scan.initialize(1024, 768, 164, 164);
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (int pass = 0; pass < 17; ++pass) {
    int32_t row = -1, column = -1;
    size_t visited = 0;
    std::pair<int32_t, int32_t> phases{-1, -1};
    while (auto section = scan.getNextRectangle(false, row, column, 0)) {
      ASSERT_EQ(*section, scan.normalList()[visited]);
      ++visited;
      if (visited == 1) phases = {row, column};
      ASSERT_EQ(std::make_pair(row, column), phases);  // constant within a pass
    }
    ASSERT_EQ(visited, 35u);
    seen.push_back(phases);
  }
  for (int pass = 0; pass < 16; ++pass) {
    EXPECT_EQ(seen[pass].first, pass % 4);
    EXPECT_EQ(seen[pass].second, pass / 4);
  }
  EXPECT_EQ(seen[16], std::make_pair(0, 0));
}

// One call of the scan, as the sender makes it: the label of what came back.
std::string step(sectionScan& scan, int32_t lastRectSent) {
  int32_t row, column;
  auto section = scan.getNextRectangle(false, row, column, lastRectSent);
  if (!section) return "-";
  for (size_t i = 0; i < scan.priorityList().size(); ++i)
    if (scan.priorityList()[i] == *section) return "P" + std::to_string(i);
  for (size_t i = 0; i < scan.normalList().size(); ++i)
    if (scan.normalList()[i] == *section) return "N" + std::to_string(i);
  return "?";
}

TEST(SectionScan, QuietPriorityRegionLetsOneNormalSectionThroughPerPass) {
  sectionScan scan;
  scan.initialize(1024, 768, 164, 164);
  scan.setPriorityRegion(0, 164, 328, 164);  // two sections of the second row
  std::string trace;
  for (int i = 0; i < 14; ++i) trace += step(scan, 0) + " ";
  // The first pass after a reset never yields; after that each quiet pass lets one normal
  // section through, and the normal scan goes on where it stopped.
  EXPECT_EQ(trace, "P0 P1 - P0 P1 - N0 P0 P1 - N1 P0 P1 - ");
}

TEST(SectionScan, BusyPriorityRegionHoldsOffTheNormalScan) {
  sectionScan scan;
  scan.initialize(1024, 768, 164, 164);
  scan.setPriorityRegion(0, 164, 328, 164);
  std::string trace;
  // The viewer keeps receiving P1 on every pass: no normal section is visited.
  int32_t sent = 0;
  for (int i = 0; i < 12; ++i) {
    std::string label = step(scan, sent);
    sent = label == "P1" ? 1 : 0;
    trace += label + " ";
  }
  EXPECT_EQ(trace, "P0 P1 - P0 P1 - P0 P1 - P0 P1 - ");
  // Once it goes quiet, the first complete pass without sends yields one normal section.
  trace.clear();
  for (int i = 0; i < 4; ++i) trace += step(scan, 0) + " ";
  EXPECT_EQ(trace, "P0 P1 - N0 ");
}

TEST(SectionScan, NewRegionRestartsTheScanFromItsFirstSection) {
  sectionScan scan;
  scan.initialize(1024, 768, 164, 164);
  EXPECT_EQ(step(scan, 0), "N0");
  EXPECT_EQ(step(scan, 0), "N1");
  scan.setPriorityRegion(500, 500, 10, 10);
  EXPECT_EQ(step(scan, 0), "P0");
  EXPECT_EQ(step(scan, 0), "-");
  // Dropping the region hands the scan back to the normal list, from its first section.
  scan.clearPriorityRegion();
  EXPECT_TRUE(scan.priorityList().empty());
  EXPECT_EQ(step(scan, 0), "N0");
}

}  // namespace
}  // namespace pendrel
