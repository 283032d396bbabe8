#include "platform/memory_frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace pendrel {

memoryFrameBuffer::memoryFrameBuffer(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                     uint32_t rowBytes)
    : width_(width), height_(height), bytesPerPixel_(bytesPerPixel), requestedRowBytes_(rowBytes) {
  allocate();
}

void memoryFrameBuffer::allocate() {
  rowBytes_ = std::max(requestedRowBytes_, width_ * bytesPerPixel_);
  size_t bytes = static_cast<size_t>(rowBytes_) * height_ + frameBufferSlackBytes;
  display_.assign(bytes, 0);
}

bool memoryFrameBuffer::describe() {
  if (bytesPerPixel_ != 1 && bytesPerPixel_ != 2 && bytesPerPixel_ != 4) return false;
  // Unchanged settings keep the block and what was read into it, as a real display's does.
  if (!layout_.base || !blockFitsDisplay()) block_.assign(display_.size(), 0);
  layout_ = {block_.data(), rowBytes_, bytesPerPixel_, width_, height_};
  colors_ = displayColors_;
  hasColorTable_ = bytesPerPixel_ == 1;
  changePending_ = false;
  return true;
}

bool memoryFrameBuffer::blockFitsDisplay() const {
  // A display whose settings changed since describe() no longer fits the block.
  return block_.size() == display_.size() && layout_.width == width_ && layout_.height == height_ &&
         layout_.bytesPerPixel == bytesPerPixel_;
}

bool memoryFrameBuffer::refresh() {
  ++refreshCount_;
  if (!blockFitsDisplay()) return false;
  std::memcpy(block_.data(), display_.data(), display_.size());
  return true;
}

void memoryFrameBuffer::copyRowPart(uint32_t y, uint32_t x, uint32_t width) {
  const size_t at = static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x) * bytesPerPixel_;
  std::memcpy(block_.data() + at, display_.data() + at, static_cast<size_t>(width) * bytesPerPixel_);
}

bool memoryFrameBuffer::refreshRows(uint32_t firstRow, uint32_t stride) {
  ++refreshCount_;
  if (!blockFitsDisplay()) return false;
  const uint64_t step = std::max<uint32_t>(stride, 1);
  for (uint64_t y = firstRow; y < height_; y += step) copyRowPart(static_cast<uint32_t>(y), 0, width_);
  return true;
}

bool memoryFrameBuffer::refreshArea(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  ++areaRefreshCount_;
  if (!blockFitsDisplay()) return false;
  if (x >= width_ || y >= height_) return true;
  const uint32_t columns = static_cast<uint32_t>(std::min<uint64_t>(width, width_ - x));
  const uint32_t bottom = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(y) + height, height_));
  for (uint32_t row = y; row < bottom; ++row) copyRowPart(row, x, columns);
  return true;
}

bool memoryFrameBuffer::displayChanged() {
  bool changed = changePending_;
  changePending_ = false;
  return changed;
}

void memoryFrameBuffer::setPixel(uint32_t x, uint32_t y, uint32_t value) {
  if (x >= width_ || y >= height_) return;
  uint8_t* at = display_.data() + static_cast<size_t>(y) * rowBytes_ + x * bytesPerPixel_;
  switch (bytesPerPixel_) {
    case 1: *at = static_cast<uint8_t>(value); break;
    case 2: { uint16_t v = static_cast<uint16_t>(value); std::memcpy(at, &v, 2); break; }
    default: std::memcpy(at, &value, 4); break;
  }
}

void memoryFrameBuffer::fillRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                 uint32_t value) {
  uint32_t right = std::min<uint64_t>(static_cast<uint64_t>(x) + width, width_);
  uint32_t bottom = std::min<uint64_t>(static_cast<uint64_t>(y) + height, height_);
  for (uint32_t row = y; row < bottom; ++row)
    for (uint32_t column = x; column < right; ++column) setPixel(column, row, value);
}

uint32_t memoryFrameBuffer::displayPixel(uint32_t x, uint32_t y) const {
  const uint8_t* at = display_.data() + static_cast<size_t>(y) * rowBytes_ + x * bytesPerPixel_;
  switch (bytesPerPixel_) {
    case 1: return *at;
    case 2: { uint16_t v; std::memcpy(&v, at, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, at, 4); return v; }
  }
}

void memoryFrameBuffer::setColor(uint8_t index, colorTableEntry entry) {
  displayColors_[index] = entry;
}

void memoryFrameBuffer::changeSettings(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  width_ = width;
  height_ = height;
  bytesPerPixel_ = bytesPerPixel;
  allocate();
  changePending_ = true;
}

}  // namespace pendrel
