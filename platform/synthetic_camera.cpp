/*
 * Produces computed frames in place of a real camera. Once opened, takeFrame() delivers either
 * without limit or one frame for each that is queued, and passes a running frame number to the
 * picture function, so equal sequences give equal pixels. The shape is fixed at construction and
 * may be a pixel size other than 4 bytes, in which case the frame is all zeros.
 */
#include "platform/camera.h"

namespace pendrel {

syntheticCamera::syntheticCamera() : syntheticCamera(shape{}) {}

syntheticCamera::syntheticCamera(shape form) : shape_(form), picture_(movingGradient) {}

// Scales x over 0..319 and y over 0..239 to 0..255 and shifts each colour by its own step per
// frame, wrapping at 256. At x 319, y 0, frame 0 gives red 255, green 0, blue 63, or 0xFF003F;
// frame 1 gives 0x06034A.
uint32_t syntheticCamera::movingGradient(int32_t frame, int32_t x, int32_t y) {
  const uint32_t red = static_cast<uint32_t>(x * 255 / 319 + frame * 7) & 0xFF;
  const uint32_t green = static_cast<uint32_t>(y * 255 / 239 + frame * 3) & 0xFF;
  const uint32_t blue = static_cast<uint32_t>((x ^ y) + frame * 11) & 0xFF;
  return (red << 16) | (green << 8) | blue;
}

bool syntheticCamera::open(std::string& error) {
  if (!openError_.empty()) {
    error = openError_;
    return false;
  }
  open_ = true;
  return true;
}

bool syntheticCamera::takeFrame(capturedFrame& frame) {
  if (!open_ || (!always_ && queued_ <= 0)) return false;
  if (!always_) --queued_;
  // Counts every delivered frame, whatever its shape, so the picture moves on by one step each
  // time.
  const int32_t index = delivered_++;
  frame.width = shape_.width;
  frame.height = shape_.height;
  frame.bytesPerPixel = shape_.bytesPerPixel;
  frame.bitsPerColor = shape_.bitsPerColor;
  // Rows follow each other without padding.
  frame.rowBytes = shape_.width * shape_.bytesPerPixel;
  frame.pixels.assign(static_cast<size_t>(frame.rowBytes) * static_cast<size_t>(shape_.height), 0);
  if (shape_.bytesPerPixel != 4) return true;  // a form the program does not take; its content is no matter
  for (int32_t y = 0; y < shape_.height; ++y) {
    uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.rowBytes);
    for (int32_t x = 0; x < shape_.width; ++x) {
      const uint32_t value = picture_(index, x, y);
      uint8_t* pixel = row + x * 4;
      pixel[0] = 0xFF;  // alpha, red, green, blue
      pixel[1] = static_cast<uint8_t>(value >> 16);
      pixel[2] = static_cast<uint8_t>(value >> 8);
      pixel[3] = static_cast<uint8_t>(value);
    }
  }
  return true;
}

}  // namespace pendrel
