/*
 * Simulates a display with two blocks: drawing changes display_, and the refresh calls copy rows
 * or rectangles of the selected band into block_, which readers see through layout_. describe()
 * must come first, and again after changeSettings(), because refreshes fail while the block's
 * geometry differs from the display's. Both blocks then share one row length, so a pixel has the
 * same column offset in each.
 */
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
  // A requested row length too short for the pixels is raised: width 5 at 4 bytes gives 20 for a
  // request of 0, while a request of 32 stays 32.
  rowBytes_ = std::max(requestedRowBytes_, width_ * bytesPerPixel_);
  size_t bytes = static_cast<size_t>(rowBytes_) * height_ + frameBufferSlackBytes;
  display_.assign(bytes, 0);
}

bool memoryFrameBuffer::describe() {
  if (bytesPerPixel_ != 1 && bytesPerPixel_ != 2 && bytesPerPixel_ != 4) return false;
  // Unchanged settings keep the block, its band and what was read into it, as a real display's
  // do.
  if (!layout_.base || !blockFitsDisplay()) {
    layout_ = {nullptr, rowBytes_, bytesPerPixel_, width_, height_};
    block_.assign(static_cast<size_t>(rowBytes_) * std::min(height_, frameBufferBandRows) + frameBufferSlackBytes, 0);
    layout_.base = block_.data();
    // The fresh layout has bandRows 0, so this call is not taken for a repeat of the band at 0.
    // block_ and base must be set by now, as the call writes through both.
    selectBand(0);
  }
  // Copied even when the block stays, so setColor() reaches readers at the next describe().
  colors_ = displayColors_;
  hasColorTable_ = bytesPerPixel_ == 1;
  changePending_ = false;
  return true;
}

frameBufferLayout memoryFrameBuffer::displayLayout() const {
  return {const_cast<uint8_t*>(display_.data()), rowBytes_, bytesPerPixel_, width_, height_, 0, height_};
}

// Runs inside selectBand() before the bytes after the display's last row are zeroed, so the
// pattern cannot cover them. The slack at the block's end is left out and stays zero.
void memoryFrameBuffer::bandMoved() {
  // What a band holds before it is read: a fill pattern, so that a reader looking at rows it
  // did not read sees something else than the display.
  std::memset(block_.data(), 0x5A, block_.size() - frameBufferSlackBytes);
}

bool memoryFrameBuffer::blockFitsDisplay() const {
  // A display whose settings changed since describe() no longer fits the block.
  return layout_.width == width_ && layout_.height == height_ && layout_.bytesPerPixel == bytesPerPixel_ &&
         layout_.rowBytes == rowBytes_;
}

bool memoryFrameBuffer::refresh() {
  ++refreshCount_;
  if (!blockFitsDisplay()) return false;
  for (uint32_t row = 0; row < layout_.bandRows; ++row) copyRowPart(layout_.bandTop + row, 0, width_);
  return true;
}

// Checks nothing: y must lie in the band and x + width within the display, which the callers
// ensure by clipping first.
void memoryFrameBuffer::copyRowPart(uint32_t y, uint32_t x, uint32_t width) {
  const size_t column = static_cast<size_t>(x) * bytesPerPixel_;
  std::memcpy(block_.data() + static_cast<size_t>(y - layout_.bandTop) * rowBytes_ + column,
              display_.data() + static_cast<size_t>(y) * rowBytes_ + column, static_cast<size_t>(width) * bytesPerPixel_);
}

bool memoryFrameBuffer::refreshRows(uint32_t firstRow, uint32_t stride) {
  ++refreshCount_;
  if (!blockFitsDisplay()) return false;
  const uint64_t step = std::max<uint32_t>(stride, 1);
  const uint64_t top = layout_.bandTop, bottom = top + layout_.bandRows;
  uint64_t y = firstRow;
  // Jumps to the first wanted row at or below the band's top while keeping to the stride: firstRow
  // 5, step 8 and top 168 give 5 + 21 * 8 = 173.
  if (y < top) y += (top - y + step - 1) / step * step;
  for (; y < bottom; y += step) copyRowPart(static_cast<uint32_t>(y), 0, width_);
  return true;
}

bool memoryFrameBuffer::refreshArea(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  ++areaRefreshCount_;
  if (!blockFitsDisplay()) return false;
  const uint64_t top = std::max<uint64_t>(y, layout_.bandTop);
  const uint64_t bottom = std::min<uint64_t>(uint64_t{y} + height, uint64_t{layout_.bandTop} + layout_.bandRows);
  // An area wholly outside the display or the band is a success with nothing to copy.
  if (x >= width_ || top >= bottom) return true;
  const uint32_t columns = static_cast<uint32_t>(std::min<uint64_t>(width, width_ - x));
  for (uint64_t row = top; row < bottom; ++row) copyRowPart(static_cast<uint32_t>(row), x, columns);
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
  // The sum is 64-bit so that a huge width is clipped, not wrapped. With x past the right edge the
  // loop below finds no columns.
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
  // Wipes the drawing to zeros; block_ and layout_ keep the old geometry until describe().
  allocate();
  changePending_ = true;
}

}  // namespace pendrel
