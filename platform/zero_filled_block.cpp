#include "platform/zero_filled_block.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace pendrel {

zeroFilledBlock::zeroFilledBlock(zeroFilledBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

zeroFilledBlock& zeroFilledBlock::operator=(zeroFilledBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool zeroFilledBlock::allocate(size_t bytes) {
  release();
  if (bytes == 0) return false;
  // Private anonymous pages read as zeros and are backed only once written.
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(at);
  size_ = bytes;
  return true;
}

void zeroFilledBlock::release() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void zeroFilledBlock::clear() {
  if (!data_) return;
  // Dropped private anonymous pages read as zeros again; where the system declines, write them.
  if (madvise(data_, size_, MADV_DONTNEED) != 0) std::memset(data_, 0, size_);
}

bool zeroFilledBlock::copyFrom(const zeroFilledBlock& other) {
  if (other.size_ != size_ || !data_) return false;
  std::memcpy(data_, other.data_, size_);
  return true;
}

}  // namespace pendrel
