#pragma once
// A frame buffer held in memory, for tests and benchmarks. Drawing goes to a separate "display"
// block; refresh() copies the band from it into the block the engine reads, so a change becomes
// visible only through a read, as with a real display. refreshRows() and refreshArea() copy
// exactly what they are asked for, so a reader that forgets to ask sees the old pixels, and a
// band just selected holds a fill pattern that no drawing uses, never the display's pixels. Settings changes are simulated with
// changeSettings(), which takes effect at the next describe().

#include <cstdint>
#include <vector>

#include "platform/frame_buffer.h"

namespace pendrel {

class memoryFrameBuffer final : public frameBuffer {
 public:
  // rowBytes 0 packs the rows (width * bytesPerPixel).
  memoryFrameBuffer(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t rowBytes = 0);

  bool describe() override;
  bool refresh() override;
  bool refreshRows(uint32_t firstRow, uint32_t stride) override;
  bool refreshArea(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
  bool displayChanged() override;

  // Drawing into the display, in the block's own pixel form (see frame_buffer.h). Parts that
  // fall outside the display are clipped.
  void setPixel(uint32_t x, uint32_t y, uint32_t value);
  void fillRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t value);
  uint32_t displayPixel(uint32_t x, uint32_t y) const;
  void setColor(uint8_t index, colorTableEntry entry);

  // A new display setting: the size and pixel size are used from the next describe() on, and
  // displayChanged() reports the change once.
  void changeSettings(uint32_t width, uint32_t height, uint32_t bytesPerPixel);

  // Reads of the whole band or of spread rows (refresh, refreshRows), and of rectangles.
  uint32_t refreshCount() const { return refreshCount_; }
  uint32_t areaRefreshCount() const { return areaRefreshCount_; }
  // The display as drawn, as one band of all its rows: for comparing pictures.
  frameBufferLayout displayLayout() const;

 private:
  void allocate();
  bool blockFitsDisplay() const;
  void copyRowPart(uint32_t y, uint32_t x, uint32_t width);
  void bandMoved() override;

  uint32_t width_;
  uint32_t height_;
  uint32_t bytesPerPixel_;
  uint32_t requestedRowBytes_;
  uint32_t rowBytes_ = 0;
  std::vector<uint8_t> display_;
  std::vector<uint8_t> block_;
  colorTable displayColors_{};
  bool changePending_ = false;
  uint32_t refreshCount_ = 0;
  uint32_t areaRefreshCount_ = 0;
};

}  // namespace pendrel
