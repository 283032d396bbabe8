#pragma once
// Display pixels into values of the sending depth, and plain copies between surfaces and
// packed buffers.
//
// The full forms (suffix H) convert every pixel of a rectangle row by row into a packed
// buffer of width * height values. The sampled forms (suffix QH, and the copy readers with
// suffix Q) read only the samples of the change detection: row groups k with rowPhase + 4k <
// height sample row rowPhase + 4k at columns c + 4m (4m < width), c = (colPhase + k) mod 4, so
// sixteen passes with all sixteen phases sample every pixel of the rectangle once. Such a
// sample may lie up to three pixels right of the rectangle and is read at the surface's
// address formula (so the surface's block needs surfaceSlackBytes of slack). A rectangle that
// exceeds the surface returns -1 and writes nothing; a sampled form otherwise returns the
// number of samples written.
//
// Display forms: 4 bytes 0x00RRGGBB; 2 bytes 1-5-5-5 (red in bits 10-14); 1 byte an index into
// the display's colour table. Sending forms: 8 bits a viewer palette index, 16 bits 5-6-5,
// 24 bits a word 0x00RRGGBB.

#include <cstdint>

#include "screen/color_tables.h"
#include "screen/screen_info.h"

namespace pendrel {

// What the viewer asked to see: a reduced resolution (1, 3 or 6 reduce the colours, every
// other value leaves them) and grey. Holds the small lookup tables of that choice; rebuild it
// with setRendering when the viewer changes its mind, never per section. The tables must
// outlive the converter.
class pixelConverter {
 public:
  explicit pixelConverter(const colorTables& tables);

  void setRendering(int32_t viewerResolution, bool viewerWantsGrey);
  // The colour table of a 1-byte display: 256 colours 0x00RRGGBB.
  void setDisplayColors(const uint32_t* colors);
  // One entry of that table.
  void setDisplayColor(int32_t index, uint8_t red, uint8_t green, uint8_t blue);

  // One pixel given as 8-bit channels, after grey and reduction.
  uint8_t toIndex(uint32_t red, uint32_t green, uint32_t blue) const;
  uint16_t to565(uint32_t red, uint32_t green, uint32_t blue) const;
  uint32_t to888(uint32_t red, uint32_t green, uint32_t blue) const;

  // What the conversion loops read; chosen once per call so the pixel loop has no branch.
  enum class mode : uint8_t { plain, reduce, grey };
  mode renderMode() const { return mode_; }
  const uint8_t* channelMap() const { return channelMap_; }
  const uint8_t* greyOfSum() const { return greyOfSum_; }
  const uint8_t* displayIndexMap() const { return displayIndexMap_; }
  const colorTables& tables() const { return tables_; }

 private:
  void rebuildDisplayIndexMap();

  const colorTables& tables_;
  mode mode_ = mode::plain;
  uint8_t channelMap_[256];   // reduction of one channel
  uint8_t greyOfSum_[766];    // R + G + B -> rendered grey level (threshold and reduction)
  uint8_t displayColors_[256][3] = {};
  uint8_t displayIndexMap_[256] = {};  // 1-byte display index -> viewer palette index
};

// Conversions of the display into the sending depth.
int32_t getRectFromScreen32to8H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                int32_t y, int32_t width, int32_t height, uint8_t* output);
int32_t getRectFromScreen16to8H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                int32_t y, int32_t width, int32_t height, uint8_t* output);
int32_t getRectFromScreen8to8H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                               int32_t y, int32_t width, int32_t height, uint8_t* output);
int32_t getRectFromScreen32to16H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint16_t* output);
int32_t getRectFromScreen16to16H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint16_t* output);
int32_t getRectFromScreen32to24H(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint32_t* output);

int32_t getRectFromScreen32to8QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint8_t* output,
                                 int32_t rowPhase, int32_t colPhase);
int32_t getRectFromScreen16to8QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                 int32_t y, int32_t width, int32_t height, uint8_t* output,
                                 int32_t rowPhase, int32_t colPhase);
int32_t getRectFromScreen8to8QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                int32_t y, int32_t width, int32_t height, uint8_t* output,
                                int32_t rowPhase, int32_t colPhase);
int32_t getRectFromScreen32to16QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                  int32_t y, int32_t width, int32_t height, uint16_t* output,
                                  int32_t rowPhase, int32_t colPhase);
int32_t getRectFromScreen16to16QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                  int32_t y, int32_t width, int32_t height, uint16_t* output,
                                  int32_t rowPhase, int32_t colPhase);
int32_t getRectFromScreen32to24QH(const pixelConverter& converter, const screenInfo& surface, int32_t x,
                                  int32_t y, int32_t width, int32_t height, uint32_t* output,
                                  int32_t rowPhase, int32_t colPhase);

// The conversion the sender uses for a display: depth 8 from 4, 2 or (anything else) 1 byte
// per pixel; depth 16 from 4 or else 2; depth 24 from 4 bytes only (-1 otherwise).
int32_t convertRect8(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                     int32_t width, int32_t height, uint8_t* output);
int32_t convertRect16(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                      int32_t width, int32_t height, uint16_t* output);
int32_t convertRect24(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                      int32_t width, int32_t height, uint32_t* output);
int32_t sampleRect8(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                    int32_t width, int32_t height, uint8_t* output, int32_t rowPhase, int32_t colPhase);
int32_t sampleRect16(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                     int32_t width, int32_t height, uint16_t* output, int32_t rowPhase, int32_t colPhase);
int32_t sampleRect24(const pixelConverter& converter, const screenInfo& display, int32_t x, int32_t y,
                     int32_t width, int32_t height, uint32_t* output, int32_t rowPhase, int32_t colPhase);

// The change detection's comparison of one rectangle: whether the display's samples, converted
// as sampleRect8/16/24 would, differ from the samples of a copy surface of that depth read as
// the copy readers below would. 1 when one of them differs, 0 when all agree (or there is
// none), -1 when the rectangle exceeds either surface. It compares as it reads and stops at
// the first difference.
int32_t sampledDifference8(const pixelConverter& converter, const screenInfo& display, const screenInfo& copy,
                           int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPhase, int32_t colPhase);
int32_t sampledDifference16(const pixelConverter& converter, const screenInfo& display, const screenInfo& copy,
                            int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPhase, int32_t colPhase);
int32_t sampledDifference24(const pixelConverter& converter, const screenInfo& display, const screenInfo& copy,
                            int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowPhase, int32_t colPhase);

// Sampled reads of a copy surface as stored (1, 2 and 4 bytes per pixel).
int32_t getRectFromScreen8to8Q(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                               int32_t height, uint8_t* output, int32_t rowPhase, int32_t colPhase);
int32_t getRectFromScreen16to16Q(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint16_t* output, int32_t rowPhase, int32_t colPhase);
int32_t getRectFromScreen24to24Q(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint32_t* output, int32_t rowPhase, int32_t colPhase);

// Plain copies between a surface and a packed buffer; they return the number of pixels
// copied, or -1 when the rectangle exceeds the surface or the surface has another pixel size.
int32_t getRectFromScreen8to8(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                              int32_t height, uint8_t* output);
int32_t getRectFromScreen16to16(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint16_t* output);
int32_t getRectFromScreen24to24(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint32_t* output);
int32_t setRectToScreen8to8(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                            int32_t height, const uint8_t* input);
int32_t setRectToScreen16to16(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                              int32_t height, const uint16_t* input);
int32_t setRectToScreen24to24(const screenInfo& surface, int32_t x, int32_t y, int32_t width,
                              int32_t height, const uint32_t* input);

// True when (x, y, width, height) lies inside the surface (negative sizes never do).
bool rectInsideSurface(const screenInfo& surface, int32_t x, int32_t y, int32_t width, int32_t height);

// Number of samples the sampled forms write for a rectangle of this size at this row phase.
int32_t sampleCount(int32_t width, int32_t height, int32_t rowPhase);

}  // namespace pendrel
