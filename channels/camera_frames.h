#pragma once
// The camera picture on the wire, shared by host and viewer: the reduction of a captured
// pixel to the 15-bit value of a frame, the sending side's last frame and difference, the
// receiving side's copy, the channel-11 frame message and the handheld ("PALM") section
// messages of channel 1. Nothing here knows a device, a window or a socket.
//
// Pictures are 320 x 230 pixels of 0x00RRGGBB. Frame values are 15 bits: red in bits 10-14,
// green 5-9, blue 0-4.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/byte_reader.h"
#include "platform/camera.h"
#include "screen/block_codec.h"

namespace pendrel {

inline constexpr int32_t cameraWidthGui = 320;
inline constexpr int32_t cameraHeightGui = 230;
inline constexpr int32_t cameraPixels = cameraWidthGui * cameraHeightGui;
inline constexpr int32_t cameraRowBytes = cameraWidthGui * 2;  // one row of 16-bit values
// The longest channel-11 message: the 0, then per row a length and the packed row.
inline constexpr int32_t cameraMessageCapacity = 1 + cameraHeightGui * (2 + compressBlockBound(cameraRowBytes));
// The depths a side may ask of the other; anything else sends all five bits.
inline constexpr int32_t cameraDepths[] = {16, 8, 6, 3};

// A captured pixel's colours as the 15-bit frame value at depth: 8 keeps the top three
// bits of red and green and two of blue, 6 the top two of each, 3 the top one of each.
uint16_t reduceCameraPixel(uint8_t red, uint8_t green, uint8_t blue, int32_t depth);
// A frame value as a picture pixel: each 5-bit channel c becomes (c << 3) | (c >> 2).
uint32_t widenCameraValue(uint16_t value);

// Whether a capture can be used: 4 bytes per pixel, 8 bits per colour, 320 x 230 at least.
bool cameraFrameUsable(const capturedFrame& frame);

// Copies the top-left 320 x 230 of a usable frame into picture (0x00RRGGBB).
void copyCapturedPicture(const capturedFrame& frame, uint32_t* picture);

// Fills row r of a picture with the byte value r (the picture of a camera that is off).
void fillPictureWithRowNumbers(uint32_t* picture);

// The sending side: the last frame sent (cameraBufferRemote) and the difference of the
// newest frame to it (cameraBufferIn).
class cameraFrameEncoder {
 public:
  cameraFrameEncoder();
  // Reduces picture at depth; the difference gets new XOR last, and the last takes new.
  void takePicture(const uint32_t* picture, int32_t depth);
  // The difference as one channel-11 message; returns its length (out holds
  // cameraMessageCapacity bytes).
  int32_t packFrame(uint8_t* out) const;
  void erase();
  const std::vector<uint16_t>& lastSent() const { return cameraBufferRemote_; }
  const std::vector<uint16_t>& difference() const { return cameraBufferIn_; }

 private:
  std::vector<uint16_t> cameraBufferRemote_;
  std::vector<uint16_t> cameraBufferIn_;
};

// The receiving side: the other side's frames as received (cameraBuffer).
class cameraFrameDecoder {
 public:
  cameraFrameDecoder();
  // XORs one channel-11 message into the copy. False, with the copy unchanged, when the
  // message is cut short, a length runs past it or a row does not unpack to exactly 640
  // bytes.
  bool applyFrame(const uint8_t* data, int32_t length);
  // The copy as a picture.
  void toPicture(uint32_t* picture) const;
  void erase();
  const std::vector<uint16_t>& values() const { return cameraBuffer_; }

 private:
  std::vector<uint16_t> cameraBuffer_;
  std::vector<uint16_t> scratch_;
};

// ---- handheld ("PALM") frames: twelve sections of 5-6-5 values on channel 1

struct cameraSection {
  int32_t x, y, width, height;
};
extern const std::array<cameraSection, 12> palmSections;
// Section pixels: 100 x 100 at most, 2 bytes each, and their packed form.
inline constexpr int32_t palmSectionCapacity = 30000;

// Packs section of picture as message 233 (type, empty string, x, y, width, height, packed
// length, packed 5-6-5 values high byte first); returns its length (out holds
// palmSectionCapacity bytes).
int32_t packPalmSection(uint8_t* out, const uint32_t* picture, const cameraSection& section);
// The frame end, host form: 234 and a 0.
int32_t packPalmFrameEnd(uint8_t* out);

// Reads a section message from just after its type byte and writes its pixels into
// picture (each channel widened to 8 bits by repeating its top bits). False, with the
// picture unchanged, when the message is short, the section lies outside 320 x 230 or its
// values do not unpack to exactly width x height x 2 bytes. scratch holds the unpacked
// values between calls (sized once by the reader).
bool readPalmSection(byteReader& reader, uint32_t* picture, std::vector<uint8_t>& scratch);

}  // namespace pendrel
