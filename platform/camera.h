#pragma once
// The video camera: a source of captured frames of 32-bit pixels in memory order alpha,
// red, green, blue, with their row length. A real camera captures on a worker thread that
// owns the device; takeFrame() hands the newest frame to the main thread under a lock and
// never waits for the device.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pendrel {

// One captured frame as the camera describes it.
struct capturedFrame {
  std::vector<uint8_t> pixels;
  int32_t rowBytes = 0;
  int32_t bytesPerPixel = 0;
  int32_t bitsPerColor = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class cameraSource {
 public:
  virtual ~cameraSource() = default;
  // Opens the camera and starts capturing; false with the reason in error.
  virtual bool open(std::string& error) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Moves the newest frame captured since the last call into frame; false when none came.
  virtual bool takeFrame(capturedFrame& frame) = 0;
};

// A camera made of a picture function: every queued frame (queueFrames) is drawn from
// pixel(frameIndex, x, y) as 0x00RRGGBB at the size and form given; tests and benchmarks
// know exactly what it sent.
class syntheticCamera final : public cameraSource {
 public:
  using pictureFunction = std::function<uint32_t(int32_t frame, int32_t x, int32_t y)>;
  struct shape {
    int32_t width = 320;
    int32_t height = 240;
    int32_t bytesPerPixel = 4;
    int32_t bitsPerColor = 8;
  };

  syntheticCamera();
  explicit syntheticCamera(shape form);
  bool open(std::string& error) override;
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  bool takeFrame(capturedFrame& frame) override;

  void setPicture(pictureFunction picture) { picture_ = std::move(picture); }
  void failOpen(std::string reason) { openError_ = std::move(reason); }
  // The next n calls of takeFrame (while open) each deliver a new frame.
  void queueFrames(int32_t n) { queued_ += n; }
  // Every takeFrame delivers a new frame.
  void deliverAlways(bool always) { always_ = always; }
  int32_t framesDelivered() const { return delivered_; }
  uint32_t pixel(int32_t frame, int32_t x, int32_t y) const { return picture_(frame, x, y); }
  // The standard picture: gradients that move with the frame index.
  static uint32_t movingGradient(int32_t frame, int32_t x, int32_t y);

 private:
  shape shape_;
  pictureFunction picture_;
  std::string openError_;
  bool open_ = false;
  bool always_ = false;
  int32_t queued_ = 0;
  int32_t delivered_ = 0;
};

// Video4Linux2 through libv4l2, which converts whatever the device captures: frames come as
// RGB32 when the library offers it, else as RGB24 widened here to 32 bits.
class v4l2Camera final : public cameraSource {
 public:
  explicit v4l2Camera(std::string devicePath) : devicePath_(std::move(devicePath)) {}
  ~v4l2Camera() override { close(); }
  bool open(std::string& error) override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }
  bool takeFrame(capturedFrame& frame) override;

 private:
  void run();
  bool captureOne(std::vector<uint8_t>& raw, capturedFrame& into);

  std::string devicePath_;
  int fd_ = -1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t deviceRowBytes_ = 0;
  int32_t deviceImageBytes_ = 0;
  bool rgb24_ = false;
  std::thread worker_;
  std::mutex lock_;
  bool quit_ = false;
  bool fresh_ = false;
  capturedFrame latest_;
};

}  // namespace pendrel
