/*
 * Keeps pointers in a fixed array in the order added; add returns the new count, 1 for the first
 * entry, or -1 when full.
 */
#include "foundation/list_array.h"

namespace pendrel {

void listArray::reset() {
  slots_.fill(nullptr);
  count_ = 0;
  iterator_ = 0;
}

int32_t listArray::add(void* entry) {
  if (count_ >= capacity) return -1;
  slots_[count_] = entry;
  return ++count_;
}

void listArray::traverseList(visit function) const {
  for (int32_t i = 0; i < count_; ++i) function(slots_[i]);
}

void* listArray::iteratorGetNext() {
  if (iterator_ >= count_) return nullptr;
  return slots_[iterator_++];
}

}  // namespace pendrel
