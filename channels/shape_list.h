#pragma once
// The shapes of one board in the order they were added: drawing walks it from first to last,
// so newer shapes lie on top, and every search by name or by position lets the newest win.

#include <cstdint>
#include <memory>
#include <vector>

#include "channels/shape.h"

namespace pendrel {

// Whether the pointer is on the shape: one of its corners lies in the 10 by 10 square around
// the pointer, or the pointer lies in its rectangle grown by 4 pixels (a rectangle of no
// width or height is first widened by one pixel on each side).
bool hitsShape(const shape& item, shapePoint pointer);

class shapeList {
 public:
  using storage = std::vector<std::unique_ptr<shape>>;

  shape& add(const shape& item);
  // The shape added last with this client and id, or null.
  shape* findLast(int32_t client, int32_t id) const;
  // The newest shape under the pointer, or null.
  shape* findShape(shapePoint pointer) const;
  // Destroys the shape; false when it is not in the list.
  bool remove(const shape* item);
  void clear() { shapes_.clear(); }

  int32_t size() const { return static_cast<int32_t>(shapes_.size()); }
  const shape& at(int32_t index) const { return *shapes_[size_t(index)]; }
  storage::const_iterator begin() const { return shapes_.begin(); }
  storage::const_iterator end() const { return shapes_.end(); }

 private:
  storage shapes_;
};

}  // namespace pendrel
