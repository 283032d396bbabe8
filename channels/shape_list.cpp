/*
 * Keeps the board's shapes in the order they were added and searches them from the newest back, so
 * the latest match wins both by name and under the pointer.
 */
#include "channels/shape_list.h"

#include <algorithm>
#include <cstdlib>

namespace pendrel {

namespace {

bool nearPointer(shapePoint corner, shapePoint pointer) {
  // Right and bottom are exclusive: for a pointer at x 10, corners from 5 to 14 match.
  return shapeRect{pointer.x - 5, pointer.y - 5, pointer.x + 5, pointer.y + 5}.contains(corner);
}

}  // namespace

bool hitsShape(const shape& item, shapePoint pointer) {
  if (nearPointer(item.getFrom(), pointer) || nearPointer(item.getTo(), pointer)) return true;
  shapeRect area = item.bounds();
  // A straight line has no area, so it is widened first: a vertical one at x 10 becomes 9 to 11
  // and, grown by 4, is hit from 5 to 14.
  if (area.width() == 0) area = {area.left - 1, area.top, area.right + 1, area.bottom};
  if (area.height() == 0) area = {area.left, area.top - 1, area.right, area.bottom + 1};
  return growRect(area, 4).contains(pointer);
}

shape& shapeList::add(const shape& item) {
  // Each shape has its own allocation, so references stay valid while the list grows, until that
  // shape is removed.
  shapes_.push_back(std::make_unique<shape>(item));
  return *shapes_.back();
}

shape* shapeList::findLast(int32_t client, int32_t id) const {
  for (auto found = shapes_.rbegin(); found != shapes_.rend(); ++found)
    if ((*found)->getClient() == client && (*found)->getId() == id) return found->get();
  return nullptr;
}

shape* shapeList::findShape(shapePoint pointer) const {
  for (auto found = shapes_.rbegin(); found != shapes_.rend(); ++found)
    if (hitsShape(**found, pointer)) return found->get();
  return nullptr;
}

bool shapeList::remove(const shape* item) {
  // Compares addresses, not client and id; after a removal the caller's pointer is dangling.
  auto found = std::find_if(shapes_.begin(), shapes_.end(), [item](const auto& held) { return held.get() == item; });
  if (found == shapes_.end()) return false;
  shapes_.erase(found);
  return true;
}

}  // namespace pendrel
