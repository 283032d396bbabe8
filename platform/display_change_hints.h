#pragma once
// Which areas of the display may have changed, as the display server itself reports them.
// They are hints: an area reported may hold the same pixels as before, but while the hints
// hold, a pixel outside every area reported since start() is the pixel the display showed at
// start(). A reader that keeps its pixel block up to date with the areas reported (and read
// it whole once, after start()) therefore needs to read nothing else.
//
// Hints may be lost (a server error, a connection that went away): collect() then says so,
// and the reader must go back to reading what it compares until the next start().
//
// Nothing here blocks or starts a thread: collect() drains what the server has already sent
// and asks it for the areas only when it reported some.

#include <array>
#include <cstdint>

#include "platform/frame_buffer.h"

namespace pendrel {

// The areas one collect() hands over. When the server reports more than fit, they are
// handed over as the one area that bounds them all: coarser, never less.
constexpr uint32_t changedAreaCapacity = 64;
struct changedAreas {
  std::array<displayArea, changedAreaCapacity> areas{};
  uint32_t count = 0;
};

class displayChangeHints {
 public:
  virtual ~displayChangeHints() = default;

  // Starts watching the whole display from now on (again, after a stop or a loss: the areas
  // reported before are forgotten; the first collect() may report the whole display). False
  // when the display offers no hints.
  virtual bool start() = 0;
  // Stops watching; collect() then reports the hints as lost.
  virtual void stop() = 0;
  // The areas reported since start() or the last collect(), into `out` (count 0: nothing
  // changed). False when the hints were lost, or were never started.
  virtual bool collect(changedAreas& out) = 0;
};

// Adds `area` to `out`, merging everything into one bounding area once the list is full.
void addChangedArea(changedAreas& out, const displayArea& area);

}  // namespace pendrel
