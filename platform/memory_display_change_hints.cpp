/*
 * Gathers reported areas in one pending set while watching; each successful collect() hands the
 * set over and empties it, and start() drops leftovers.
 */
#include "platform/memory_display_change_hints.h"

namespace pendrel {

bool memoryDisplayChangeHints::start() {
  if (!available_) return false;
  ++starts_;
  pending_.count = 0;
  watching_ = true;
  return true;
}

bool memoryDisplayChangeHints::collect(changedAreas& out) {
  out.count = 0;
  if (!watching_) return false;
  out = pending_;
  pending_.count = 0;
  return true;
}

void memoryDisplayChangeHints::report(const displayArea& area) {
  if (watching_) addChangedArea(pending_, area);
}

}  // namespace pendrel
