/*
 * Halves and doubles packed pictures by powers of two and decides what a viewer's request for a
 * new scale leads to. The halving and doubling loops are shared templates, and the functions for
 * each depth supply the pixel type and the averaging. Repeated steps work in one buffer, so both
 * loops depend on their direction of travel: halving runs forwards, doubling backwards. Enlarging
 * a tile for the zoom surface happens in a scratch buffer, which leaves the tile's own pixels as
 * they were.
 */
#include "screen/zoom.h"

#include <cstring>

#include "screen/pixel_conversion.h"

namespace pendrel {

namespace {

// Averages four pixels channel by channel; the masks and shifts pick one channel each.
template <typename Pixel, typename Average>
void shrink(int32_t width, int32_t height, const Pixel* source, Pixel* destination, Average average) {
  // Rows are still stepped by the full width, so a 5 x 3 picture gives 2 x 1 and skips its fifth
  // column and third row. In place this works because output index i * outWidth + j never passes
  // the first source index it is made from, 2 * i * width + 2 * j.
  const int32_t outWidth = width / 2, outHeight = height / 2;
  for (int32_t i = 0; i < outHeight; i++) {
    const Pixel* top = source + static_cast<size_t>(2 * i) * width;
    const Pixel* bottom = top + width;
    Pixel* out = destination + static_cast<size_t>(i) * outWidth;
    for (int32_t j = 0; j < outWidth; j++) {
      out[j] = average(top[2 * j], top[2 * j + 1], bottom[2 * j], bottom[2 * j + 1]);
    }
  }
}

// Runs from the last pixel to the first so that source and destination may be one buffer. The
// pixel at index i * width + j lands at 4 * i * width + 2 * j or later, so pixels not yet read,
// which have lower indices, stay intact. A 2 x 1 picture A B becomes A A B B in both rows, B being
// placed first.
template <typename Pixel>
void expand(int32_t width, int32_t height, const Pixel* source, Pixel* destination) {
  const int32_t outWidth = 2 * width;
  for (int32_t i = height - 1; i >= 0; i--) {
    Pixel* top = destination + static_cast<size_t>(2 * i) * outWidth;
    Pixel* bottom = top + outWidth;
    const Pixel* in = source + static_cast<size_t>(i) * width;
    for (int32_t j = width - 1; j >= 0; j--) {
      const Pixel pixel = in[j];
      bottom[2 * j + 1] = pixel;
      bottom[2 * j] = pixel;
      top[2 * j + 1] = pixel;
      top[2 * j] = pixel;
    }
  }
}

}  // namespace

void shrinkBitmap8to8(const colorTables& tables, int32_t width, int32_t height, const uint8_t* source,
                      uint8_t* destination) {
  // These values are not split into channels: the top pair and the bottom pair are blended, then
  // the two results.
  shrink(width, height, source, destination, [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return tables.blend(tables.blend(a, b), tables.blend(c, d));
  });
}

void shrinkBitmap16to16(int32_t width, int32_t height, const uint16_t* source, uint16_t* destination) {
  shrink(width, height, source, destination, [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Channels are summed apart in 32 bits, so no carry reaches a neighbour, and the division
    // rounds down: reds 31, 31, 31 and 30 give 123 / 4 = 30.
    const uint32_t red = ((a >> 11) + (b >> 11) + (c >> 11) + (d >> 11)) / 4;
    const uint32_t green = (((a >> 5) & 0x3F) + ((b >> 5) & 0x3F) + ((c >> 5) & 0x3F) + ((d >> 5) & 0x3F)) / 4;
    const uint32_t blue = ((a & 0x1F) + (b & 0x1F) + (c & 0x1F) + (d & 0x1F)) / 4;
    return static_cast<uint16_t>((red << 11) | (green << 5) | blue);
  });
}

void shrinkBitmap24to24(int32_t width, int32_t height, const uint32_t* source, uint32_t* destination) {
  shrink(width, height, source, destination, [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Bits 24 to 31 of the sources are ignored and come out as 0.
    const uint32_t red = (((a >> 16) & 0xFF) + ((b >> 16) & 0xFF) + ((c >> 16) & 0xFF) + ((d >> 16) & 0xFF)) / 4;
    const uint32_t green = (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF)) / 4;
    const uint32_t blue = ((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF)) / 4;
    return (red << 16) | (green << 8) | blue;
  });
}

void expandBitmap8to8(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination) {
  expand(width, height, source, destination);
}

void expandBitmap16to16(int32_t width, int32_t height, const uint16_t* source, uint16_t* destination) {
  expand(width, height, source, destination);
}

// An unsupported factor such as 3 also gives 0, the same as scale 1, so a caller cannot detect it
// from the result.
int32_t halvingsForScale(int32_t scale) {
  switch (scale) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

void shrinkForScale8(const colorTables& tables, int32_t scale, int32_t* width, int32_t* height, uint8_t* pixels) {
  // The size is halved after each pass, because the pass needs the size it starts from. At scale
  // 8, 100 x 60 goes through 50 x 30 and 25 x 15 to 12 x 7.
  for (int32_t i = halvingsForScale(scale); i > 0; i--, *width /= 2, *height /= 2) {
    shrinkBitmap8to8(tables, *width, *height, pixels, pixels);
  }
}

void shrinkForScale16(int32_t scale, int32_t* width, int32_t* height, uint16_t* pixels) {
  for (int32_t i = halvingsForScale(scale); i > 0; i--, *width /= 2, *height /= 2) {
    shrinkBitmap16to16(*width, *height, pixels, pixels);
  }
}

void shrinkForScale24(int32_t scale, int32_t* width, int32_t* height, uint32_t* pixels) {
  for (int32_t i = halvingsForScale(scale); i > 0; i--, *width /= 2, *height /= 2) {
    shrinkBitmap24to24(*width, *height, pixels, pixels);
  }
}

namespace {

template <typename Pixel, typename Expand, typename Store>
bool updateZoom(const screenInfo& zoomSurface, int32_t scale, int32_t x, int32_t y, int32_t width, int32_t height,
                const Pixel* tilePixels, Pixel* scratch, Expand expandOnce, Store store) {
  if (scale == 8) return true;
  if (scale != 1 && scale != 2 && scale != 4) return false;
  // Must come before the copy, where a negative size converted to size_t would become a huge
  // length.
  if (width < 0 || height < 0) return false;
  std::memcpy(scratch, tilePixels, static_cast<size_t>(width) * height * sizeof(Pixel));
  int32_t w = width, h = height;
  // A 10 x 6 tile at (5, 3) with scale 4 grows to 20 x 12, then 40 x 24, and is stored at (20,
  // 12).
  for (int32_t i = halvingsForScale(scale); i > 0; i--, w *= 2, h *= 2) expandOnce(w, h, scratch, scratch);
  return store(zoomSurface, scale * x, scale * y, w, h, scratch) >= 0;
}

}  // namespace

bool updateZoomSurface8(const screenInfo& zoomSurface, int32_t scale, int32_t x, int32_t y, int32_t width,
                        int32_t height, const uint8_t* tilePixels, uint8_t* scratch) {
  return updateZoom(zoomSurface, scale, x, y, width, height, tilePixels, scratch, expandBitmap8to8,
                    setRectToScreen8to8);
}

bool updateZoomSurface16(const screenInfo& zoomSurface, int32_t scale, int32_t x, int32_t y, int32_t width,
                         int32_t height, const uint16_t* tilePixels, uint16_t* scratch) {
  return updateZoom(zoomSurface, scale, x, y, width, height, tilePixels, scratch, expandBitmap16to16,
                    setRectToScreen16to16);
}

bool scaleSupported(int32_t scale, int32_t sendResolution) {
  if (scale == 1 || scale == 2 || scale == 4) return true;
  return scale == 8 && sendResolution == 8;
}

zoomDecision decideZoomRequest(int32_t requestedScale, int32_t currentScale, int32_t sendResolution,
                               bool viewerIsPalm) {
  zoomDecision decision;
  decision.newScale = currentScale;
  // A refused request keeps the current factor and the default action: asking for 8 at depth 16
  // while at 2 returns 2 and none.
  if (requestedScale == currentScale || !scaleSupported(requestedScale, sendResolution)) return decision;
  decision.newScale = requestedScale;
  // Zoom surfaces exist at depths 8 and 16 only; at depth 24 the picture is sent afresh.
  const bool keepsZoomCopy = viewerIsPalm && sendResolution != 24;
  decision.action = keepsZoomCopy ? zoomAction::adoptZoomCopy : zoomAction::restart;
  return decision;
}

}  // namespace pendrel
