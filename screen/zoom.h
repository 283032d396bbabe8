#pragma once
// Scaling the screen down for a viewer that asked for a factor of 2, 4 or 8: halving of packed
// pictures at each depth, doubling (to keep a picture of what a small-screen viewer shows at
// full size) and the decision on a zoom request.

#include <cstdint>

#include "screen/color_tables.h"
#include "screen/screen_info.h"

namespace pendrel {

// Halve a packed width x height picture into (width / 2) x (height / 2); an odd last column or
// row is dropped. The destination may be the source.
void shrinkBitmap8to8(const colorTables& tables, int32_t width, int32_t height, const uint8_t* source,
                      uint8_t* destination);
void shrinkBitmap16to16(int32_t width, int32_t height, const uint16_t* source, uint16_t* destination);
void shrinkBitmap24to24(int32_t width, int32_t height, const uint32_t* source, uint32_t* destination);

// Double a packed picture: every pixel becomes a 2 x 2 block. The destination may be the source
// (it must then hold the doubled picture).
void expandBitmap8to8(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination);
void expandBitmap16to16(int32_t width, int32_t height, const uint16_t* source, uint16_t* destination);

// Halvings a section takes at this scale factor: 1 -> 0, 2 -> 1, 4 -> 2, 8 -> 3.
int32_t halvingsForScale(int32_t scale);

// Shrink a packed section in place by the scale factor; width and height become the tile's.
void shrinkForScale8(const colorTables& tables, int32_t scale, int32_t* width, int32_t* height, uint8_t* pixels);
void shrinkForScale16(int32_t scale, int32_t* width, int32_t* height, uint16_t* pixels);
void shrinkForScale24(int32_t scale, int32_t* width, int32_t* height, uint32_t* pixels);

// After a tile went to a small-screen viewer: what that viewer shows at full size. The tile's
// pixels (at tile coordinates x, y and size width x height) are doubled back to full size and
// written into the zoom surface at (scale x, scale y); at scale 8 the surface is left alone.
// scratch holds scale * scale * width * height pixels. False when the enlarged tile does not fit.
bool updateZoomSurface8(const screenInfo& zoomSurface, int32_t scale, int32_t x, int32_t y, int32_t width,
                        int32_t height, const uint8_t* tilePixels, uint8_t* scratch);
bool updateZoomSurface16(const screenInfo& zoomSurface, int32_t scale, int32_t x, int32_t y, int32_t width,
                         int32_t height, const uint16_t* tilePixels, uint16_t* scratch);

// Whether the sender has a form for this factor at this sending depth: 1, 2, 4, 8 at depth 8;
// 1, 2, 4 at depths 16 and 24.
bool scaleSupported(int32_t scale, int32_t sendResolution);

enum class zoomAction : uint8_t {
  none,           // same factor, or one the sender has no form for: nothing changes
  adoptZoomCopy,  // small-screen viewer at depth 8 or 16: copy its zoom surface of the sending depth into the
                  // copy of that depth and take the new factor; nothing is resent
  restart,        // take the new factor, clear the copies and send the reset tile
};

struct zoomDecision {
  zoomAction action = zoomAction::none;
  int32_t newScale = 1;
};

zoomDecision decideZoomRequest(int32_t requestedScale, int32_t currentScale, int32_t sendResolution,
                               bool viewerIsPalm);

}  // namespace pendrel
