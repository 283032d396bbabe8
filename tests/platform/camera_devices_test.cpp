// The Video4Linux2 camera: a missing device fails with its reason; a device that exists
// delivers frames of 32-bit pixels (skipped, with the reason, on machines without one).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/camera.h"

namespace pendrel {
namespace {

// Opening is where the failure shows: the constructor merely takes the path, and the error text
// must name it.
TEST(V4l2Camera, AMissingDeviceFailsWithItsPath) {
  v4l2Camera camera("/nonexistent/video-pendrel");
  std::string error;
  EXPECT_FALSE(camera.open(error));
  EXPECT_FALSE(camera.isOpen());
  EXPECT_NE(error.find("/nonexistent/video-pendrel"), std::string::npos) << error;
}

TEST(V4l2Camera, ADeviceDeliversFramesOf32BitPixels) {
  std::string device;
  // Takes the lowest-numbered node that exists and stops there.
  for (int index = 0; index < 8 && device.empty(); ++index)
    if (std::filesystem::exists("/dev/video" + std::to_string(index))) device = "/dev/video" + std::to_string(index);
  if (device.empty())
    GTEST_SKIP() << "no Video4Linux2 device (/dev/video0 to /dev/video7) on this machine: the V4L2 backend's "
                    "capture is not exercised here";
  v4l2Camera camera(device);
  std::string error;
  // A node can exist without being able to capture, so a failed open skips the test instead of
  // failing it.
  if (!camera.open(error)) GTEST_SKIP() << device << " exists but cannot capture here: " << error;
  capturedFrame frame;
  bool got = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // takeFrame returns false while no frame is ready, so it is polled every 20 ms. The steady clock
  // keeps the 5 s limit unaffected by changes to the system time.
  while (!got && std::chrono::steady_clock::now() < deadline) {
    got = camera.takeFrame(frame);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(got) << device << " delivered no frame in 5 s";
  EXPECT_EQ(frame.bytesPerPixel, 4);
  EXPECT_EQ(frame.bitsPerColor, 8);
  EXPECT_GT(frame.width, 0);
  // Rows may be padded: a width of 640 needs at least 2560 bytes, and the buffer size follows from
  // rowBytes, not from the width.
  EXPECT_GE(frame.rowBytes, frame.width * 4);
  EXPECT_EQ(frame.pixels.size(), static_cast<size_t>(frame.rowBytes) * static_cast<size_t>(frame.height));
  camera.close();
}

TEST(SyntheticCamera, DeliversWhatItWasAskedFor) {
  syntheticCamera camera;
  std::string error;
  capturedFrame frame;
  EXPECT_FALSE(camera.takeFrame(frame));  // closed
  ASSERT_TRUE(camera.open(error));
  EXPECT_FALSE(camera.takeFrame(frame));  // nothing queued
  camera.queueFrames(1);
  ASSERT_TRUE(camera.takeFrame(frame));
  EXPECT_EQ(frame.width, 320);
  const uint32_t pixel = syntheticCamera::movingGradient(0, 5, 7);
  // Column 5 of row 7 starts 20 bytes into that row. Bytes 1 to 3 hold the color from its high
  // part to its low part; byte 0 is not compared.
  const uint8_t* at = frame.pixels.data() + 7 * frame.rowBytes + 5 * 4;
  EXPECT_EQ(at[1], (pixel >> 16) & 0xFF);
  EXPECT_EQ(at[2], (pixel >> 8) & 0xFF);
  EXPECT_EQ(at[3], pixel & 0xFF);
  // The single queued frame has been used up.
  EXPECT_FALSE(camera.takeFrame(frame));
}

}  // namespace
}  // namespace pendrel
