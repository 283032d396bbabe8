/*
 * Cuts the shared area, and a region the viewer asks for, into sections and hands them out one at
 * a time with the phases to sample them by. initialize() must run first, as a refresh request
 * before it is ignored. Every change to the two lists ends in resetScan(), so the scan does not go
 * on from a place in a list that has been replaced. The caller reports through lastRectSent
 * whether a section was sent, and that decides when the normal list gets a turn.
 */
#include "screen/section_scan.h"

#include <algorithm>

namespace pendrel {

void sectionScan::initialize(int32_t width, int32_t height, int32_t sectionWidth, int32_t sectionHeight) {
  shareWidth = width;
  shareHeight = height;
  capWidth = sectionWidth;
  capHeight = sectionHeight;
  rectangleListN.clear();
  if (capWidth > 0 && capHeight > 0 && width > 0 && height > 0) {
    // Rounds up so that a partial column counts: width 400 with sections of 164 gives 563 / 164 =
    // 3, for the sections at 0, 164 and 328, the last one 72 wide.
    int32_t columns = (width + capWidth - 1) / capWidth;
    int32_t rows = (height + capHeight - 1) / capHeight;
    rectangleListN.reserve(static_cast<size_t>(columns) * rows);
  }
  rectangleListP.clear();
  rectangleListP.reserve(priorityPoolSize);
  nextRectangleInfo = 0;
  priorityRegion_ = {};
  exists_ = true;
  generateScreenRectangles(0, 0, shareWidth, shareHeight, rectangleListN);
  resetScan();
}

void sectionScan::release() {
  rectangleListN = {};
  rectangleListP = {};
  nextRectangleInfo = 0;
  priorityRegion_ = {};
  exists_ = false;
  resetScan();
}

int32_t sectionScan::generateScreenRectangles(int32_t x, int32_t y, int32_t width, int32_t height,
                                              std::vector<sectionRecord>& list) {
  if (capWidth <= 0 || capHeight <= 0) return 0;
  // The address of the list decides whether records count against the pool; any other list grows
  // without that bound.
  bool pooled = &list == &rectangleListP;
  int32_t appended = 0;
  auto append = [&](int32_t left, int32_t top, int32_t w, int32_t h) {
    if (pooled) {
      if (nextRectangleInfo >= priorityPoolSize) return;
      ++nextRectangleInfo;
    }
    list.push_back({left, top, w, h});
    ++appended;
  };
  // 64-bit edges: a hostile request must not wrap round into a huge region.
  int64_t right = static_cast<int64_t>(x) + width;
  int64_t bottom = static_cast<int64_t>(y) + height;
  auto cutRow = [&](int32_t top, int32_t rowHeight) {
    int64_t left = x;
    for (; left <= right - capWidth; left += capWidth) append(static_cast<int32_t>(left), top, capWidth, rowHeight);
    if (left < right) append(static_cast<int32_t>(left), top, static_cast<int32_t>(right - left), rowHeight);
  };
  int64_t top = y;
  for (; top <= bottom - capHeight; top += capHeight) cutRow(static_cast<int32_t>(top), capHeight);
  if (top < bottom) cutRow(static_cast<int32_t>(top), static_cast<int32_t>(bottom - top));
  return appended;
}

void sectionScan::setPriorityRegion(int16_t x16, int16_t y16, int16_t width16, int16_t height16) {
  if (!exists_) return;
  int32_t x = x16, y = y16, width = width16, height = height16;
  // Moving x down by up to 3 would uncover the right edge, hence the 4 extra: x 10 with width 20
  // becomes x 8 with width 24, which still reaches past 30.
  if (x % 4 != 0) {
    x -= x % 4;
    width += 4;
  }
  if (y % 4 != 0) {
    y -= y % 4;
    height += 4;
  }
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (x + width > shareWidth) width = shareWidth - x;
  if (y + height > shareHeight) height = shareHeight - y;
  // Keep the region inside the pool: whole rows of sections from the top, as many as fit.
  if (width > 0 && height > 0) {
    int32_t perRow = (width + capWidth - 1) / capWidth;
    int32_t rows = (height + capHeight - 1) / capHeight;
    // With 30 sections per row, 400 / 30 lets 13 rows in, which is 390 records. A single row
    // longer than the pool still counts as one, and the cut then stops inside it.
    int32_t rowsThatFit = std::max(priorityPoolSize / perRow, 1);
    if (rows > rowsThatFit) height = rowsThatFit * capHeight;
  }
  priorityRegion_ = {x, y, width, height};
  nextRectangleInfo = 0;
  rectangleListP.clear();
  generateScreenRectangles(x, y, width, height, rectangleListP);
  resetScan();
}

void sectionScan::clearPriorityRegion() {
  nextRectangleInfo = 0;
  rectangleListP.clear();
  priorityRegion_ = {};
  resetScan();
}

void sectionScan::resetScan() {
  int32_t rowPhase, colPhase;
  getNextRectangle(true, rowPhase, colPhase, 0);
}

sectionScan::listCursor sectionScan::cursor(listInUse which) {
  if (which == listInUse::priority)
    return {&rectangleListP, &pickedLastRectP, &nextLineXP, &nextLineYP, &positionP};
  return {&rectangleListN, &pickedLastRectN, &nextLineXN, &nextLineYN, &positionN};
}

std::optional<sectionRecord> sectionScan::getNextRectangle(bool reset, int32_t& rowPhase,
                                                          int32_t& colPhase, int32_t lastRectSent) {
  if (reset) {
    pickedLastRectP = pickedLastRectN = false;
    nextLineXP = nextLineYP = nextLineXN = nextLineYN = 0;
    // Starting at 1 makes the first pass over a region count as one that sent something, so a
    // second priority pass follows before the normal list can get a turn.
    totalPriorityChanged = 1;
    rectangleList = listInUse::none;
    return std::nullopt;
  }
  if (rectangleList == listInUse::none) {
    rectangleList = rectangleListP.empty() ? listInUse::normal : listInUse::priority;
    *cursor(rectangleList).position = 0;
  }
  if (rectangleList == listInUse::priority) {
    if (lastRectSent) ++totalPriorityChanged;
    if (pickedLastRectP) {
      // A whole pass over the region sent nothing: the normal scan gets one section.
      if (totalPriorityChanged == 0) rectangleList = listInUse::normal;
      // Each pass counts afresh. A normal section that was sent is not counted, because the next
      // call takes the other branch and only switches back to the priority list.
      totalPriorityChanged = 0;
    }
  } else if (!rectangleListP.empty()) {
    rectangleList = listInUse::priority;
  }
  listCursor now = cursor(rectangleList);
  if (*now.pickedLast) {
    *now.position = 0;
    *now.pickedLast = false;
  }
  std::optional<sectionRecord> record;
  if (*now.position < now.list->size()) {
    record = (*now.list)[(*now.position)++];
  } else {
    *now.pickedLast = true;
    // The row phase runs fastest and the column phase moves on after four passes. The phases
    // returned together with none are already those of the next pass.
    if (++*now.rowPhase > 3) {
      *now.rowPhase = 0;
      *now.colPhase = (*now.colPhase + 1) % 4;
    }
  }
  rowPhase = *now.rowPhase;
  colPhase = *now.colPhase;
  return record;
}

}  // namespace pendrel
