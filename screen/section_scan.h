#pragma once
// The order in which the engine visits the sections of the shared area. The area is cut once
// per session into the normal list; a viewer's refresh request adds a priority region, cut into
// a second list whose records come from a fixed pool. The scan runs the priority region pass
// after pass and, each time a whole pass over it sent nothing, visits one section of the normal
// list. Every list keeps a row phase and a column phase (0..3) that move the sampling grid
// after each complete pass, so sixteen passes sample every pixel of every section.

#include <cstdint>
#include <optional>
#include <vector>

namespace pendrel {

struct sectionRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const sectionRecord&) const = default;
};

constexpr int32_t defaultSectionSize = 164;
constexpr int32_t smallSectionHeight = 41;
// The priority pool. A region that would need more sections keeps only its top rows of
// sections, as many whole rows as fit; the rest of it is still covered by the normal scan.
constexpr int32_t priorityPoolSize = 400;

class sectionScan {
 public:
  // The section list in use by getNextRectangle.
  enum class listInUse : uint8_t { none, priority, normal };

  // Builds the normal list for a shared area of width x height with sections of
  // capWidth x capHeight, empties the priority region and resets the scan.
  void initialize(int32_t shareWidth, int32_t shareHeight, int32_t capWidth, int32_t capHeight);
  // Frees the lists: no section until the next initialize().
  void release();
  bool exists() const { return exists_; }

  // Cuts (x, y, width, height) into sections appended to `list`: full rows top-down, full
  // sections left to right, a narrower last section and a shorter last row where the size is
  // not a multiple of the section size. When the list is the priority list, records come from
  // the pool and the cut stops when the pool is used up. Returns the number appended.
  int32_t generateScreenRectangles(int32_t x, int32_t y, int32_t width, int32_t height,
                                   std::vector<sectionRecord>& list);

  // The viewer's refresh request, fields taken as signed 16-bit values: aligned down to
  // multiples of 4 (growing the size by 4 where it moved), clipped to the shared area, cut into
  // the priority list, and the scan reset. Ignored while the lists do not exist.
  void setPriorityRegion(int16_t x, int16_t y, int16_t width, int16_t height);
  // Drops the priority region: the normal scan runs alone from its first section.
  void clearPriorityRegion();
  // The region (x, y, width, height) that the last request produced, after alignment,
  // clipping and the pool bound.
  sectionRecord priorityRegion() const { return priorityRegion_; }

  // Next section to visit, or none when the list in use has completed a pass. rowPhase and
  // colPhase receive the phases to sample it with. `reset` restarts the scan and returns none. lastRectSent is 1 when the section returned by the previous call went to the viewer.
  std::optional<sectionRecord> getNextRectangle(bool reset, int32_t& rowPhase, int32_t& colPhase,
                                               int32_t lastRectSent);
  void resetScan();

  const std::vector<sectionRecord>& normalList() const { return rectangleListN; }
  const std::vector<sectionRecord>& priorityList() const { return rectangleListP; }
  int32_t phaseRow(listInUse list) const { return list == listInUse::priority ? nextLineXP : nextLineXN; }
  int32_t phaseColumn(listInUse list) const { return list == listInUse::priority ? nextLineYP : nextLineYN; }

 private:
  struct listCursor {
    std::vector<sectionRecord>* list;
    bool* pickedLast;
    int32_t* rowPhase;
    int32_t* colPhase;
    size_t* position;
  };
  listCursor cursor(listInUse which);

  bool exists_ = false;
  int32_t shareWidth = 0;
  int32_t shareHeight = 0;
  int32_t capWidth = defaultSectionSize;
  int32_t capHeight = defaultSectionSize;

  std::vector<sectionRecord> rectangleListN;
  // The priority list is its own pool: its room for priorityPoolSize records is reserved once
  // by initialize(), and nextRectangleInfo (its length) never passes that.
  std::vector<sectionRecord> rectangleListP;
  int32_t nextRectangleInfo = 0;
  sectionRecord priorityRegion_;

  bool pickedLastRectP = false;
  bool pickedLastRectN = false;
  int32_t nextLineXP = 0;
  int32_t nextLineYP = 0;
  int32_t nextLineXN = 0;
  int32_t nextLineYN = 0;
  size_t positionP = 0;
  size_t positionN = 0;
  listInUse rectangleList = listInUse::none;
  int32_t totalPriorityChanged = 1;
};

}  // namespace pendrel
