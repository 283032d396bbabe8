#pragma once
// A fixed array of 400 data pointers filled from slot 0 upward (the screen engine's list of
// rectangles waiting to be sent). It never owns the data.
//
// At the limit add refuses: it stores nothing and returns -1, so a caller that fills the
// list from outside input cannot write past the slots; callers test the result.

#include <array>
#include <cstdint>

namespace pendrel {

class listArray {
 public:
  using visit = void (*)(void* entry);
  static constexpr int32_t capacity = 400;

  listArray() = default;
  void reset();
  // The new count, or -1 when all 400 slots are taken (nothing stored).
  int32_t add(void* entry);
  int32_t numberOfNodes() const { return count_; }
  void traverseList(visit function) const;
  void iteratorInit() { iterator_ = 0; }
  void* iteratorGetNext();  // null after the last entry

 private:
  std::array<void*, capacity> slots_{};
  int32_t count_ = 0;
  int32_t iterator_ = 0;
};

}  // namespace pendrel
