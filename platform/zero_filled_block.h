#pragma once
// A block of memory that reads as zeros and costs no resident memory until it is written:
// the pages come from the system on the first write, and clear() hands them back. The
// screen engine keeps a copy of the viewer's picture for every sending depth; only the one in
// use is ever written, so the others stay free.

#include <cstddef>
#include <cstdint>

namespace pendrel {

class zeroFilledBlock {
 public:
  zeroFilledBlock() = default;
  ~zeroFilledBlock() { release(); }
  zeroFilledBlock(const zeroFilledBlock&) = delete;
  zeroFilledBlock& operator=(const zeroFilledBlock&) = delete;
  zeroFilledBlock(zeroFilledBlock&& other) noexcept;
  zeroFilledBlock& operator=(zeroFilledBlock&& other) noexcept;

  // A block of `bytes` zeros in place of what was held; false (and empty) when the system
  // refuses the address space.
  bool allocate(size_t bytes);
  void release();
  // Every byte zero again, without touching a page.
  void clear();
  // The bytes of another block of the same size (false, nothing copied, when the sizes differ).
  bool copyFrom(const zeroFilledBlock& other);

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pendrel
