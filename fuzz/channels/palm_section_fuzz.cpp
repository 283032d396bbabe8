// The handheld section reader: any bytes after type 233, read into a camera picture, both
// through the reader itself and through the host's handler with a read position.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "channels/session_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint32_t> picture(pendrel::cameraPixels);
  static std::vector<uint8_t> scratch;
  static pendrel::manualTickClock clock;
  static pendrel::syntheticCamera device;
  static pendrel::sessionCamera camera(device, clock);
  if (size > 200000) return 0;
  std::vector<uint8_t> message(data, data + size);
  pendrel::byteReader reader(message.data(), static_cast<int32_t>(message.size()));
  pendrel::readPalmSection(reader, picture.data(), scratch);
  // As the channel-1 handler hands it over: the type byte first, the read position after it.
  message.insert(message.begin(), 233);
  camera.handleVideoFrameFromPalm(message.data(), static_cast<int32_t>(message.size()), 1);
  return 0;
}
