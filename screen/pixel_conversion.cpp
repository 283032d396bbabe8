/*
 * Turns rectangles of display pixels into the sending depth by combining three small policies at
 * compile time: a source form reads the channels, a rendering adjusts them and a packer encodes
 * them. The public functions mostly pick the template arguments; the shared path checks the
 * rectangle, selects the rendering once and runs the pixel loop. Sampled reads visit one pixel in
 * four on every fourth row, placed by two phases. Displays with one byte per pixel use a 256-entry
 * map instead, which the converter keeps in step with its rendering and display colours. A refused
 * request returns -1 before anything is written.
 */
#include "screen/pixel_conversion.h"

#include <cstring>
#include <type_traits>

namespace pendrel {

namespace {

// Only the resolutions 6 and 3 change a channel; with others the value passes through, which is
// why setRendering can select the plain mode for them.
uint8_t reduceChannel(uint32_t c, int32_t viewerResolution) {
  if (viewerResolution == 6) {
    uint32_t t = c & 0xC0;
    // Repeats the top two bits through the whole byte, so the four levels spread evenly from 0 to
    // 255: 0x90 is cut to 0x80, becomes 0xA0 here and 0xAA on return.
    uint32_t doubled = t | (t >> 2);
    return static_cast<uint8_t>(doubled | (doubled >> 4));
  }
  if (viewerResolution == 3) return c >= 128 ? 255 : 0;
  return static_cast<uint8_t>(c);
}

// Source forms: each turns the pixel at an address into 8-bit channels.
struct from32 {
  static constexpr uint32_t bytes = 4;
  static void read(const uint8_t* p, uint32_t& r, uint32_t& g, uint32_t& b) {
    uint32_t word;
    // Copying the bytes instead of casting the pointer keeps the read valid at an address that is
    // not aligned for a 32-bit word. The channels are then taken from the word in the machine's
    // own byte order.
    std::memcpy(&word, p, 4);
    r = (word >> 16) & 0xFF;
    g = (word >> 8) & 0xFF;
    b = word & 0xFF;
  }
};

struct from16 {
  static constexpr uint32_t bytes = 2;
  // Fills the low three bits with the channel's top three, so that 0 stays 0 and 31 becomes 248 |
  // 7 = 255; a bare shift would stop at 248 and white would not be full white.
  static uint32_t widen(uint32_t c) { return (c << 3) | (c >> 2); }
  static void read(const uint8_t* p, uint32_t& r, uint32_t& g, uint32_t& b) {
    uint16_t word;
    std::memcpy(&word, p, 2);
    // The source layout is 5-5-5 with red in bits 10 to 14; bit 15 is ignored.
    r = widen((word >> 10) & 0x1F);
    g = widen((word >> 5) & 0x1F);
    b = widen(word & 0x1F);
  }
};

// Renderings, chosen once per call so the pixel loop has no branch on the viewer's options.
struct renderPlain {
  explicit renderPlain(const pixelConverter&) {}
  void apply(uint32_t&, uint32_t&, uint32_t&) const {}
};
struct renderReduce {
  explicit renderReduce(const pixelConverter& converter) : map(converter.channelMap()) {}
  void apply(uint32_t& r, uint32_t& g, uint32_t& b) const {
    r = map[r];
    g = map[g];
    b = map[b];
  }
  // Points into the converter's table and does not copy it, so the converter has to outlive the
  // rendering and must not change its tables while a pixel loop runs.
  const uint8_t* map;
};
struct renderGrey {
  explicit renderGrey(const pixelConverter& converter) : map(converter.greyOfSum()) {}
  // Indexing by the sum avoids a division per pixel. Channels of at most 255 keep the sum within 0
  // to 765, the range that setRendering fills; 30, 60 and 90 add up to 180 and read the entry for
  // grey 60.
  void apply(uint32_t& r, uint32_t& g, uint32_t& b) const { r = g = b = map[r + g + b]; }
  const uint8_t* map;
};

// Packers into the sending depth.
struct packIndex {
  using value = uint8_t;
  explicit packIndex(const pixelConverter& converter) : map(converter.tables().colorMapConversion) {}
  value pack(uint32_t r, uint32_t g, uint32_t b) const {
    // The index has to be laid out as makeColorMapTable fills it, red highest and blue lowest.
    // Pure red gives 7 << 6 = 448, and that entry holds cube index 35 * 5 = 175.
    return map[((r >> 5) << 6) | ((g >> 5) << 3) | (b >> 5)];
  }
  const uint8_t* map;
};
struct pack565 {
  using value = uint16_t;
  explicit pack565(const pixelConverter&) {}
  value pack(uint32_t r, uint32_t g, uint32_t b) const {
    // Red and blue keep five bits and green six; the lower bits are dropped without rounding. The
    // colour 255, 128, 8 packs to 0xF800 | 0x0400 | 1 = 0xFC01.
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
  }
};
struct pack888 {
  using value = uint32_t;
  explicit pack888(const pixelConverter&) {}
  // The top byte is always zero. sampledDifference compares the whole 32-bit word, so a copy whose
  // top byte held anything else would count as different.
  value pack(uint32_t r, uint32_t g, uint32_t b) const { return (r << 16) | (g << 8) | b; }
};

// Besides the bounds, this ties the surface's pixel size to the type the caller was instantiated
// for. The pointer steps and copy sizes below rely on that match, so a surface of another depth is
// refused just like a rectangle outside it.
bool fits(const screenInfo& surface, uint32_t bytesPerPixel, int32_t x, int32_t y, int32_t width,
          int32_t height) {
  return surface.bytesPerPixel == bytesPerPixel && rectInsideSurface(surface, x, y, width, height);
}

// Calls body with the converter's rendering, so the pixel loop has no branch on it.
template <typename Body>
int32_t withRendering(const pixelConverter& converter, Body body) {
  // Each case calls body with a different type, so body has to be generic and return int32_t for
  // all of them. The rendering is a temporary that lives until body returns; body must not keep a
  // reference to it.
  switch (converter.renderMode()) {
    case pixelConverter::mode::plain: return body(renderPlain(converter));
    case pixelConverter::mode::reduce: return body(renderReduce(converter));
    case pixelConverter::mode::grey: return body(renderGrey(converter));
  }
  // Reached only for a mode that the switch does not list; the caller sees the same -1 as for a
  // refused rectangle.
  return -1;
}

// Display pixel at p through the rendering into the sending depth.
template <typename Source, typename Render, typename Pack>
typename Pack::value convertOne(const Render& render, const Pack& packer, const uint8_t* p) {
  // Left unset because read assigns all three. Rendering has to come before packing: the grey sum
  // and the thresholds need the full 8-bit channels, and packing drops their low bits.
  uint32_t r, g, b;
  Source::read(p, r, g, b);
  render.apply(r, g, b);
  return packer.pack(r, g, b);
}

// Writes the rows one after another with no padding, so output needs room for width * height
// values. The bounds are not checked here; convert does that before calling.
template <typename Source, typename Render, typename Pack>
int32_t convertFull(const pixelConverter& converter, const screenInfo& surface, int32_t x, int32_t y,
                    int32_t width, int32_t height, typename Pack::value* output) {
  const Render render(converter);
  const Pack packer(converter);
  for (int32_t row = 0; row < height; row++) {
    // The address is worked out afresh for each row, so the distance between rows of the surface
    // need not equal the width of the rectangle.
    const uint8_t* p = pixelAddress(surface, x, y + row);
    for (int32_t col = 0; col < width; col++, p += Source::bytes) *output++ = convertOne<Source>(render, packer, p);
  }
  return width * height;
}

// Walks the samples of a rectangle in order on two surfaces at once (the same one twice for a
// plain read): visit(address in first, address in second) returns false to stop. True when
// every sample was visited.
template <typename Visit>
bool walkSamples(const screenInfo& first, const screenInfo& second, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t rowPhase, int32_t colPhase, Visit visit) {
  // Only the low two bits of a phase count, so a caller can pass a running counter: 5 acts as 1.
  const int32_t a = rowPhase & 3;
  const int32_t b = colPhase & 3;
  const size_t firstStep = 4 * static_cast<size_t>(first.bytesPerPixel);
  const size_t secondStep = 4 * static_cast<size_t>(second.bytesPerPixel);
  for (int32_t k = 0; a + 4 * k < height; k++) {
    // The start column moves one to the right on each sampled row and wraps after four: with b = 2
    // the rows start at columns 2, 3, 0 and 1. Samples therefore lie on diagonals, so a thin
    // vertical line is not missed on every sampled row. Over a width divisible by four, the
    // sixteen phase pairs together reach every pixel of the rectangle.
    const int32_t c = (b + k) & 3;
    const uint8_t* p = pixelAddress(first, x + c, y + a + 4 * k);
    const uint8_t* q = pixelAddress(second, x + c, y + a + 4 * k);
    for (int32_t m = 0; 4 * m < width; m++, p += firstStep, q += secondStep)
      if (!visit(p, q)) return false;
  }
  return true;
}

// The samples of one surface; visit(address) writes one sample. Returns their number.
template <typename Visit>
int32_t forEachSample(const screenInfo& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t rowPhase, int32_t colPhase, Visit visit) {
  // Pairs the surface with itself and ignores the second address. The constant true means that the
  // walk is never cut short, which is what makes the computed sampleCount below equal to the
  // number of visits.
  walkSamples(surface, surface, x, y, width, height, rowPhase, colPhase, [&](const uint8_t* p, const uint8_t*) {
    visit(p);
    return true;
  });
  return sampleCount(width, height, rowPhase);
}

// The lambda advances output by reference, so the samples land side by side in visiting order,
// without their positions. Whoever places them again needs the same rectangle and the same two
// phases.
template <typename Source, typename Render, typename Pack>
int32_t convertSampled(const pixelConverter& converter, const screenInfo& surface, int32_t x, int32_t y,
                       int32_t width, int32_t height, typename Pack::value* output, int32_t rowPhase,
                       int32_t colPhase) {
  const Render render(converter);
  const Pack packer(converter);
  return forEachSample(surface, x, y, width, height, rowPhase, colPhase,
                       [&](const uint8_t* p) { *output++ = convertOne<Source>(render, packer, p); });
}

// 1 when a sample of the display, converted, differs from the copy's at the same place; 0
// when all agree; -1 when the rectangle exceeds either surface.
template <typename Source, typename Pack>
int32_t sampledDifference(const pixelConverter& converter, const screenInfo& display, const screenInfo& copy,
                          int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPhase, int32_t colPhase) {
  using value = typename Pack::value;
  // Each surface is checked against its own pixel size: the display's is that of the source form,
  // the copy's that of the sending depth. Both are addressed with the same x and y.
  if (!fits(display, Source::bytes, x, y, width, height) || !fits(copy, sizeof(value), x, y, width, height))
    return -1;
  const Pack packer(converter);
  return withRendering(converter, [&](const auto& render) {
    // The comparison is made after conversion, so a change that the viewer could not see does not
    // count. In 5-6-5 with plain rendering, blue going from 8 to 15 packs to 1 both times and is
    // equal. The first sample that differs ends the walk.
    const bool same = walkSamples(display, copy, x, y, width, height, rowPhase, colPhase,
                                  [&](const uint8_t* p, const uint8_t* q) {
                                    value held;
                                    std::memcpy(&held, q, sizeof held);
                                    return convertOne<Source>(render, packer, p) == held;
                                  });
    return same ? 0 : 1;
  });
}

template <typename Source, typename Pack>
int32_t convert(const pixelConverter& converter, const screenInfo& surface, int32_t x, int32_t y,
                int32_t width, int32_t height, typename Pack::value* output) {
  if (!fits(surface, Source::bytes, x, y, width, height)) return -1;
  // Only the type of render is used here; convertFull builds its own instance from the converter.
  return withRendering(converter, [&](const auto& render) {
    using Render = std::decay_t<decltype(render)>;
    return convertFull<Source, Render, Pack>(converter, surface, x, y, width, height, output);
  });
}

// The sampled counterpart of convert, with the same check and the same choice of rendering. The
// whole rectangle has to fit, not just the sampled pixels.
template <typename Source, typename Pack>
int32_t convertQ(const pixelConverter& converter, const screenInfo& surface, int32_t x, int32_t y,
                 int32_t width, int32_t height, typename Pack::value* output, int32_t rowPhase,
                 int32_t colPhase) {
  if (!fits(surface, Source::bytes, x, y, width, height)) return -1;
  return withRendering(converter, [&](const auto& render) {
    using Render = std::decay_t<decltype(render)>;
    return convertSampled<Source, Render, Pack>(converter, surface, x, y, width, height, output, rowPhase, colPhase);
  });
}

// Samples a surface that already holds the sending depth, so neither rendering nor packing is
// applied. T decides which pixel size is accepted.
template <typename T>
int32_t sampleStored(const screenInfo& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                     T* output, int32_t rowPhase, int32_t colPhase) {
  if (!fits(surface, sizeof(T), x, y, width, height)) return -1;
  return forEachSample(surface, x, y, width, height, rowPhase, colPhase, [&](const uint8_t* p) {
    std::memcpy(output++, p, sizeof(T));
  });
}

template <typename T>
int32_t copyOut(const screenInfo& surface, int32_t x, int32_t y, int32_t width, int32_t height, T* output) {
  if (!fits(surface, sizeof(T), x, y, width, height)) return -1;
  for (int32_t row = 0; row < height; row++) {
    // The row is widened before the multiplication, so the offset is computed as size_t and not in
    // 32 bits. Rows in output are exactly width values apart, whatever the distance between them
    // on the surface.
    std::memcpy(output + static_cast<size_t>(row) * width, pixelAddress(surface, x, y + row),
                static_cast<size_t>(width) * sizeof(T));
  }
  return width * height;
}

// The reverse of copyOut, expecting the same unpadded rows, so a block read by one can be written
// back by the other. The surface description is const, but the pixels it points to are
// overwritten.
template <typename T>
int32_t copyIn(const screenInfo& surface, int32_t x, int32_t y, int32_t width, int32_t height,
               const T* input) {
  if (!fits(surface, sizeof(T), x, y, width, height)) return -1;
  for (int32_t row = 0; row < height; row++) {
    std::memcpy(pixelAddress(surface, x, y + row), input + static_cast<size_t>(row) * width,
                static_cast<size_t>(width) * sizeof(T));
  }
  return width * height;
}

}  // namespace

// Starts in plain mode, since 8 without grey matches none of the special cases. The call sits in
// the body because it builds the display index map through toIndex, which needs tables_ to be set
// already.
pixelConverter::pixelConverter(const colorTables& tables) : tables_(tables) { setRendering(8, false); }

void pixelConverter::setRendering(int32_t viewerResolution, bool viewerWantsGrey) {
  for (uint32_t c = 0; c < 256; c++) channelMap_[c] = reduceChannel(c, viewerResolution);
  // The largest sum is 3 * 255 = 765, hence 766 entries. The division truncates: 100, 100 and 102
  // add up to 302 and give 100.
  for (uint32_t sum = 0; sum < 766; sum++) {
    uint32_t grey = sum / 3;
    // Resolution 1 is handled here because reduceChannel passes it through unchanged. In grey it
    // gives the same black and white table as resolution 3, whose threshold reduceChannel applies.
    if (viewerResolution == 1) grey = grey >= 128 ? 255 : 0;
    greyOfSum_[sum] = reduceChannel(grey, viewerResolution);
  }
  // Grey goes first because the resolution is already worked into greyOfSum_; choosing reduce for
  // a viewer with resolution 6 that wants grey would bring the colours back. Resolution 1 without
  // grey ends up plain.
  if (viewerWantsGrey) {
    mode_ = mode::grey;
  } else if (viewerResolution == 6 || viewerResolution == 3) {
    mode_ = mode::reduce;
  } else {
    mode_ = mode::plain;
  }
  // Has to stay last: toIndex renders with mode_ and the two tables filled above, so an earlier
  // rebuild would store indices of the previous rendering.
  rebuildDisplayIndexMap();
}

void pixelConverter::setDisplayColors(const uint32_t* colors) {
  for (int32_t index = 0; index < 256; index++) {
    // Each word carries red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The narrowing
    // casts cut off the rest, so the top byte has no effect.
    displayColors_[index][0] = static_cast<uint8_t>(colors[index] >> 16);
    displayColors_[index][1] = static_cast<uint8_t>(colors[index] >> 8);
    displayColors_[index][2] = static_cast<uint8_t>(colors[index]);
  }
  rebuildDisplayIndexMap();
}

void pixelConverter::setDisplayColor(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // Wraps the index into 0 to 255 so that the writes below stay inside the arrays; 256 changes
  // entry 0.
  index &= 0xFF;
  displayColors_[index][0] = red;
  displayColors_[index][1] = green;
  displayColors_[index][2] = blue;
  // No other entry depends on this colour, so a full rebuild is not needed. The stored channels
  // stay unrendered, which lets a later setRendering start again from the true colours.
  displayIndexMap_[index] = toIndex(red, green, blue);
}

// Folds rendering and palette lookup into one byte per display index, so that converting a
// one-byte pixel is a single table read. It has to run after any change to the rendering or to the
// whole set of display colours.
void pixelConverter::rebuildDisplayIndexMap() {
  for (int32_t index = 0; index < 256; index++) {
    displayIndexMap_[index] = toIndex(displayColors_[index][0], displayColors_[index][1], displayColors_[index][2]);
  }
}

namespace {
// The single-colour counterpart of withRendering and convertOne. It goes through the same
// rendering and packing types as the pixel loops, so a colour converted alone equals the same
// colour converted as part of a rectangle. The mode is tested on each call, which suits building
// tables better than loops over pixels.
template <typename Pack>
typename Pack::value renderOne(const pixelConverter& converter, uint32_t r, uint32_t g, uint32_t b) {
  switch (converter.renderMode()) {
    case pixelConverter::mode::plain: break;
    case pixelConverter::mode::reduce: renderReduce(converter).apply(r, g, b); break;
    case pixelConverter::mode::grey: renderGrey(converter).apply(r, g, b); break;
  }
  return Pack(converter).pack(r, g, b);
}
}  // namespace

uint8_t pixelConverter::toIndex(uint32_t red, uint32_t green, uint32_t blue) const {
  return renderOne<packIndex>(*this, red, green, blue);
}
uint16_t pixelConverter::to565(uint32_t red, uint32_t green, uint32_t blue) const {
  return renderOne<pack565>(*this, red, green, blue);
}
uint32_t pixelConverter::to888(uint32_t red, uint32_t green, uint32_t blue) const {
  return renderOne<pack888>(*this, red, green, blue);
}

bool rectInsideSurface(const screenInfo& surface, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (x < 0 || y < 0 || width < 0 || height < 0) return false;
  // The sums are made in 64 bits so that a large x + width cannot wrap and pass. Rows count from
  // firstRow, not from 0: with firstRow = 100 and 50 rows, y = 120 with height 30 just fits, while
  // y = 99 is refused. The cast of y is sound because negative values were rejected above.
  return static_cast<int64_t>(x) + width <= surface.width && static_cast<uint32_t>(y) >= surface.firstRow &&
         static_cast<int64_t>(y) + height <= int64_t{surface.firstRow} + surface.height;
}

// Has to agree with the loops of walkSamples. The column phase is not needed, as each sampled row
// gives (width + 3) / 4 samples whatever its start column. For 8 x 10 pixels and phase 1, rows 1,
// 5 and 9 are sampled: (10 - 1 + 3) / 4 = 3 rows of 2, so 6.
int32_t sampleCount(int32_t width, int32_t height, int32_t rowPhase) {
  const int32_t a = rowPhase & 3;
  if (width <= 0 || height <= a) return 0;
  return ((height - a + 3) / 4) * ((width + 3) / 4);
}

// The functions from here on fix one source form and one packer each, so every pairing gets its
// own loop with no test of the depth per pixel.
int32_t getRectFromScreen32to8H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                int32_t y, int32_t width, int32_t height, uint8_t* output) {
  return convert<from32, packIndex>(converter, surface, x, y, width, height, output);
}
int32_t getRectFromScreen16to8H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                int32_t y, int32_t width, int32_t height, uint8_t* output) {
  return convert<from16, packIndex>(converter, surface, x, y, width, height, output);
}
int32_t getRectFromScreen8to8H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                               int32_t y, int32_t width, int32_t height, uint8_t* output) {
  if (!fits(surface, 1, x, y, width, height)) return -1;
  // The map already contains rendered palette indices, so neither a rendering nor a packer is
  // involved.
  const uint8_t* map = converter.displayIndexMap();
  for (int32_t row = 0; row < height; row++) {
    const uint8_t* p = pixelAddress(surface, x, y + row);
    for (int32_t col = 0; col < width; col++) *output++ = map[p[col]];
  }
  return width * height;
}
int32_t getRectFromScreen32to16H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint16_t* output) {
  return convert<from32, pack565>(converter, surface, x, y, width, height, output);
}
// Not a plain copy although both sides have 16 bits: the display is 5-5-5 and the output 5-6-5.
// Full green, 31, is widened to 255 and sent as 63.
int32_t getRectFromScreen16to16H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint16_t* output) {
  return convert<from16, pack565>(converter, surface, x, y, width, height, output);
}
int32_t getRectFromScreen32to24H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint32_t* output) {
  return convert<from32, pack888>(converter, surface, x, y, width, height, output);
}

int32_t getRectFromScreen32to8QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint8_t* output,
                                 int32_t rowPhase, int32_t colPhase) {
  return convertQ<from32, packIndex>(converter, surface, x, y, width, height, output, rowPhase, colPhase);
}
int32_t getRectFromScreen16to8QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint8_t* output,
                                 int32_t rowPhase, int32_t colPhase) {
  return convertQ<from16, packIndex>(converter, surface, x, y, width, height, output, rowPhase, colPhase);
}
int32_t getRectFromScreen8to8QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                int32_t y, int32_t width, int32_t height, uint8_t* output,
                                int32_t rowPhase, int32_t colPhase) {
  if (!fits(surface, 1, x, y, width, height)) return -1;
  const uint8_t* map = converter.displayIndexMap();
  return forEachSample(surface, x, y, width, height, rowPhase, colPhase,
                       [&](const uint8_t* p) { *output++ = map[*p]; });
}
int32_t getRectFromScreen32to16QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                  int32_t y, int32_t width, int32_t height, uint16_t* output,
                                  int32_t rowPhase, int32_t colPhase) {
  return convertQ<from32, pack565>(converter, surface, x, y, width, height, output, rowPhase, colPhase);
}
int32_t getRectFromScreen16to16QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                  int32_t y, int32_t width, int32_t height, uint16_t* output,
                                  int32_t rowPhase, int32_t colPhase) {
  return convertQ<from16, pack565>(converter, surface, x, y, width, height, output, rowPhase, colPhase);
}
int32_t getRectFromScreen32to24QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                  int32_t y, int32_t width, int32_t height, uint32_t* output,
                                  int32_t rowPhase, int32_t colPhase) {
  return convertQ<from32, pack888>(converter, surface, x, y, width, height, output, rowPhase, colPhase);
}

// Any size other than 4 or 2 goes to the one-byte form, whose own check returns -1 unless the size
// really is 1.
int32_t convertRect8(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                     int32_t width, int32_t height, uint8_t* output) {
  if (display.bytesPerPixel == 4) return getRectFromScreen32to8H(converter, display, x, y, width, height, output);
  if (display.bytesPerPixel == 2) return getRectFromScreen16to8H(converter, display, x, y, width, height, output);
  return getRectFromScreen8to8H(converter, display, x, y, width, height, output);
}
int32_t convertRect16(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                      int32_t width, int32_t height, uint16_t* output) {
  if (display.bytesPerPixel == 4) return getRectFromScreen32to16H(converter, display, x, y, width, height, output);
  // There is no 16-bit output for a one-byte display; such a surface lands here and is refused
  // with -1 by the size check.
  return getRectFromScreen16to16H(converter, display, x, y, width, height, output);
}
int32_t convertRect24(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                      int32_t width, int32_t height, uint32_t* output) {
  // Only displays with four bytes per pixel are accepted; others get -1 from the size check.
  return getRectFromScreen32to24H(converter, display, x, y, width, height, output);
}
// Chooses by pixel size exactly as convertRect8 does, so a sample equals the pixel that a full
// read would give at that place.
int32_t sampleRect8(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                    int32_t width, int32_t height, uint8_t* output, int32_t rowPhase, int32_t colPhase) {
  if (display.bytesPerPixel == 4) {
    return getRectFromScreen32to8QH(converter, display, x, y, width, height, output, rowPhase, colPhase);
  }
  if (display.bytesPerPixel == 2) {
    return getRectFromScreen16to8QH(converter, display, x, y, width, height, output, rowPhase, colPhase);
  }
  return getRectFromScreen8to8QH(converter, display, x, y, width, height, output, rowPhase, colPhase);
}
int32_t sampleRect16(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                     int32_t width, int32_t height, uint16_t* output, int32_t rowPhase, int32_t colPhase) {
  if (display.bytesPerPixel == 4) {
    return getRectFromScreen32to16QH(converter, display, x, y, width, height, output, rowPhase, colPhase);
  }
  return getRectFromScreen16to16QH(converter, display, x, y, width, height, output, rowPhase, colPhase);
}
int32_t sampleRect24(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                     int32_t width, int32_t height, uint32_t* output, int32_t rowPhase, int32_t colPhase) {
  return getRectFromScreen32to24QH(converter, display, x, y, width, height, output, rowPhase, colPhase);
}

// The result has three values, and -1 is nonzero too: a caller that tests it as a plain truth
// value would take a refused rectangle for a changed one.
int32_t sampledDifference8(const pixelConverter& converter, const screenInfo& display, const screenInfo& copy,
                           int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPhase, int32_t colPhase) {
  if (display.bytesPerPixel == 4)
    return sampledDifference<from32, packIndex>(converter, display, copy, x, y, width, height, rowPhase, colPhase);
  if (display.bytesPerPixel == 2)
    return sampledDifference<from16, packIndex>(converter, display, copy, x, y, width, height, rowPhase, colPhase);
  if (!fits(display, 1, x, y, width, height) || !fits(copy, 1, x, y, width, height)) return -1;
  const uint8_t* map = converter.displayIndexMap();
  // Compares the mapped index with the copy's stored index, not the raw display byte, since two
  // display entries can map to the same viewer colour.
  return walkSamples(display, copy, x, y, width, height, rowPhase, colPhase,
                     [&](const uint8_t* p, const uint8_t* q) { return map[*p] == *q; })
             ? 0
             : 1;
}
int32_t sampledDifference16(const pixelConverter& converter, const screenInfo& display, const screenInfo& copy,
                            int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPhase, int32_t colPhase) {
  if (display.bytesPerPixel == 4)
    return sampledDifference<from32, pack565>(converter, display, copy, x, y, width, height, rowPhase, colPhase);
  return sampledDifference<from16, pack565>(converter, display, copy, x, y, width, height, rowPhase, colPhase);
}
int32_t sampledDifference24(const pixelConverter& converter, const screenInfo& display, const screenInfo& copy,
                            int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPhase, int32_t colPhase) {
  return sampledDifference<from32, pack888>(converter, display, copy, x, y, width, height, rowPhase, colPhase);
}

// These three take no converter because the surface already holds what is sent. The type of output
// selects the accepted pixel size.
int32_t getRectFromScreen8to8Q(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                               int32_t height, uint8_t* output, int32_t rowPhase, int32_t colPhase) {
  return sampleStored(surface, x, y, width, height, output, rowPhase, colPhase);
}
int32_t getRectFromScreen16to16Q(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint16_t* output, int32_t rowPhase, int32_t colPhase) {
  return sampleStored(surface, x, y, width, height, output, rowPhase, colPhase);
}
// A pixel of this depth takes four bytes on the surface, as pack888 produces it; a surface with
// three bytes per pixel is refused.
int32_t getRectFromScreen24to24Q(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint32_t* output, int32_t rowPhase, int32_t colPhase) {
  return sampleStored(surface, x, y, width, height, output, rowPhase, colPhase);
}

int32_t getRectFromScreen8to8(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                              int32_t height, uint8_t* output) {
  return copyOut(surface, x, y, width, height, output);
}
int32_t getRectFromScreen16to16(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint16_t* output) {
  return copyOut(surface, x, y, width, height, output);
}
int32_t getRectFromScreen24to24(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint32_t* output) {
  return copyOut(surface, x, y, width, height, output);
}
// The setters read width * height values from input and cannot check its size, so the caller has
// to supply that many. On -1 the surface is unchanged.
int32_t setRectToScreen8to8(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                            int32_t height, const uint8_t* input) {
  return copyIn(surface, x, y, width, height, input);
}
int32_t setRectToScreen16to16(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                              int32_t height, const uint16_t* input) {
  return copyIn(surface, x, y, width, height, input);
}
int32_t setRectToScreen24to24(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                              int32_t height, const uint32_t* input) {
  return copyIn(surface, x, y, width, height, input);
}

}  // namespace pendrel
