#pragma once
// The display's pixel memory as the screen engine reads it: one block of pixels with a base
// address, a row length in bytes, 1, 2 or 4 bytes per pixel, the display's width and height,
// and for 1-byte pixels a colour table. The block holds a band of whole rows of the display,
// at most frameBufferBandRows of them, never the whole screen at once: a reader selects the
// band it needs (selectBand) and reads into it what it is about to look at. Pixel formats are
// fixed whatever the display really uses:
//   4 bytes: a native 32-bit word 0x00RRGGBB;
//   2 bytes: a native 16-bit word 0RRRRRGGGGGBBBBB (1-5-5-5);
//   1 byte:  an index into colors().
// A backend converts into these forms when the display stores something else.
//
// Nothing here blocks or starts a thread: the pixels change only when refresh(), refreshRows(),
// refreshArea() or refreshAreas() is called, and display-settings changes are polled with
// displayChanged(). Several readers may share one frame buffer (the direct session's engine
// and a relayed share's): none may count on the band holding what it read in an earlier call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pendrel {

struct colorTableEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};
using colorTable = std::array<colorTableEntry, 256>;

// A rectangle of the display, in pixels.
struct displayArea {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const displayArea&) const = default;
};

// Readers may touch a few bytes past the band's last pixel (see screen/screen_info.h); every
// backend allocates its block this much larger than rowBytes * frameBufferBandRows.
constexpr uint32_t frameBufferSlackBytes = 16;

// Rows the block holds at most: the engine's tallest section (164 rows) and the row below it,
// which its samples past a section's right edge reach, rounded up to whole groups of 4 rows.
constexpr uint32_t frameBufferBandRows = 168;

// The geometry of the pixel block. base stays valid until the next describe(). Display row y
// of the band lies at base + (y - bandTop) * rowBytes.
struct frameBufferLayout {
  uint8_t* base = nullptr;
  uint32_t rowBytes = 0;
  uint32_t bytesPerPixel = 0;  // 1, 2 or 4
  uint32_t width = 0;          // the display's
  uint32_t height = 0;
  uint32_t bandTop = 0;   // the display row in the block's first row
  uint32_t bandRows = 0;  // rows held: frameBufferBandRows, fewer at the display's bottom
};

class frameBuffer {
 public:
  virtual ~frameBuffer() = default;

  // Reads the display's settings afresh and sizes the pixel block to them (the band at the
  // top); for 1-byte pixels it also loads the colour table. While the settings are those of
  // the block, the block, its band and the pixels read into it stay. Settings changes that
  // happened before this call count as seen: displayChanged() reports only later ones. False
  // when the display cannot be read or has a pixel form outside the three above.
  virtual bool describe() = 0;

  // Makes the block hold the band of rows from display row top on (a top at or below the
  // display's last row keeps the band where it is). Reads nothing: the band's pixels are
  // unknown until read.
  void selectBand(uint32_t top) {
    if (top >= layout_.height || (top == layout_.bandTop && layout_.bandRows > 0)) return;
    layout_.bandTop = top;
    layout_.bandRows = layout_.height - top < frameBufferBandRows ? layout_.height - top : frameBufferBandRows;
    bandMoved();
    // Past the display's last row the block reads as zeros, as the slack after a block of the
    // whole screen would, whatever an earlier band left in the rows below.
    if (layout_.base && top + layout_.bandRows == layout_.height)
      std::memset(layout_.base + size_t{layout_.bandRows} * layout_.rowBytes, 0, frameBufferSlackBytes);
  }
  // Whether rows [top, top + rows) of the display all lie in the band.
  bool bandHolds(uint32_t top, uint32_t rows) const {
    return top >= layout_.bandTop && uint64_t{top} + rows <= uint64_t{layout_.bandTop} + layout_.bandRows;
  }

  // Brings the whole band up to date with the display. False when the read failed; the block
  // then keeps what it held.
  virtual bool refresh() = 0;

  // Brings only some of the band up to date: its rows among firstRow, firstRow + stride, ...
  // (stride 0 counts as 1), or the rectangle at x, y clipped to the display and the band. Other
  // pixels keep what they held. A backend that cannot read less may read the whole band.
  // False as for refresh().
  virtual bool refreshRows(uint32_t firstRow, uint32_t stride) = 0;
  virtual bool refreshArea(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
  // Brings several areas of the band up to date at once (a backend may save round trips).
  // False when any read failed.
  virtual bool refreshAreas(const displayArea* areas, uint32_t count) {
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) ok = refreshArea(areas[i].x, areas[i].y, areas[i].width, areas[i].height) && ok;
    return ok;
  }

  // Starts reading the whole band from display row top on without waiting for it, so that the
  // next refresh() of that band (after selectBand(top)) finds it read and only takes it over:
  // the display is read while the reader works on the band before. What is read ahead shows
  // the display at some moment between this call and the refresh, so it is at least as new as
  // what the reader knew when it asked (its change hints), but it may be older than what it
  // learns later: it serves only the reads of the reader's current pass, and forgetBandAhead()
  // drops what was not taken. False when the backend cannot read ahead: refresh() then reads
  // as ever.
  virtual bool readBandAhead(uint32_t top) {
    (void)top;
    return false;
  }
  virtual void forgetBandAhead() {}

  // True once for each display-settings change (size, depth, arrangement) since the last call
  // or the last describe().
  virtual bool displayChanged() = 0;

  const frameBufferLayout& layout() const { return layout_; }
  // Meaningful only for 1-byte pixels; hasColorTable() says whether it was loaded.
  const colorTable& colors() const { return colors_; }
  bool hasColorTable() const { return hasColorTable_; }

 protected:
  // Called when selectBand moved the band.
  virtual void bandMoved() {}

  frameBufferLayout layout_;
  colorTable colors_{};
  bool hasColorTable_ = false;
};


}  // namespace pendrel
