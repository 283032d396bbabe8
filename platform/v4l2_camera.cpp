/*
 * Captures RGB frames from a video device through libv4l2 on a worker thread and keeps only the
 * newest. open() settles the format and sizes before the worker starts, so the worker reads them
 * without a lock; lock_ guards quit_, fresh_ and latest_. run() waits for the device, converts a
 * frame outside the lock and swaps it into latest_, from where takeFrame() swaps it out to the
 * caller.
 */
#include <errno.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/select.h>

#include <cstring>

#include "platform/camera.h"

namespace pendrel {
namespace {

// The picture the program uses is 320 x 230; the nearest common capture size holds it.
constexpr uint32_t wantedWidth = 320;
constexpr uint32_t wantedHeight = 240;

bool setFormat(int fd, uint32_t pixelFormat, v4l2_format& format) {
  std::memset(&format, 0, sizeof format);
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = wantedWidth;
  format.fmt.pix.height = wantedHeight;
  format.fmt.pix.pixelformat = pixelFormat;
  format.fmt.pix.field = V4L2_FIELD_ANY;
  // The driver may accept the call yet put another pixel format or size into the structure. A
  // different pixel format counts as refusal; a different size is accepted, and open() takes the
  // width and height from what came back.
  return v4l2_ioctl(fd, VIDIOC_S_FMT, &format) == 0 && format.fmt.pix.pixelformat == pixelFormat;
}

}  // namespace

bool v4l2Camera::open(std::string& error) {
  if (fd_ >= 0) return true;
  const int fd = v4l2_open(devicePath_.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    error = devicePath_ + ": " + std::strerror(errno);
    return false;
  }
  v4l2_capability capability;
  std::memset(&capability, 0, sizeof capability);
  if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &capability) != 0 ||
      !(capability.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
    error = devicePath_ + ": not a video capture device";
    v4l2_close(fd);
    return false;
  }
  v4l2_format format;
  rgb24_ = false;
  if (!setFormat(fd, V4L2_PIX_FMT_RGB32, format)) {
    if (!setFormat(fd, V4L2_PIX_FMT_RGB24, format)) {
      error = devicePath_ + ": delivers no RGB picture";
      v4l2_close(fd);
      return false;
    }
    rgb24_ = true;
  }
  width_ = static_cast<int32_t>(format.fmt.pix.width);
  height_ = static_cast<int32_t>(format.fmt.pix.height);
  deviceRowBytes_ = static_cast<int32_t>(format.fmt.pix.bytesperline);
  // A driver may leave the row length at 0; the rows are then taken as unpadded, for example 320 *
  // 3 = 960 bytes for 24-bit pixels.
  if (deviceRowBytes_ <= 0) deviceRowBytes_ = width_ * (rgb24_ ? 3 : 4);
  deviceImageBytes_ = static_cast<int32_t>(format.fmt.pix.sizeimage);
  // The read buffer gets this size, so it must hold all rows, or captureOne() would reject every
  // read as too short.
  if (deviceImageBytes_ < deviceRowBytes_ * height_) deviceImageBytes_ = deviceRowBytes_ * height_;
  // Stored only after every check has passed, so a failed open leaves the camera closed.
  fd_ = fd;
  quit_ = false;
  // Keeps a frame captured before an earlier close from being handed out as new.
  fresh_ = false;
  worker_ = std::thread([this] { run(); });
  return true;
}

void v4l2Camera::close() {
  if (fd_ < 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  // The worker has no wake-up signal; it sees quit_ after its current wait of at most 50 ms and
  // any frame in hand. The descriptor may be closed only after that, since the worker still uses
  // it.
  if (worker_.joinable()) worker_.join();
  v4l2_close(fd_);
  fd_ = -1;
}

bool v4l2Camera::takeFrame(capturedFrame& frame) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!fresh_) return false;
  // Swapping passes the pixels on without copying and gives the caller's old storage back for
  // reuse. What is then in latest_ is stale, which is why fresh_ is cleared.
  std::swap(frame, latest_);
  fresh_ = false;
  return true;
}

void v4l2Camera::run() {
  std::vector<uint8_t> raw(static_cast<size_t>(deviceImageBytes_));
  capturedFrame frame;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (quit_) return;
    }
    // select() overwrites the set, and on Linux the time-out too, so both are built anew for each
    // wait.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd_, &readable);
    timeval wait{0, 50000};
    if (select(fd_ + 1, &readable, nullptr, nullptr, &wait) <= 0) continue;
    if (!captureOne(raw, frame)) continue;
    std::lock_guard<std::mutex> hold(lock_);
    // Replaces a frame nobody has taken, so a slow caller skips frames instead of falling behind.
    std::swap(frame, latest_);
    fresh_ = true;
  }
}

// Reads one frame and lays it out as 32-bit pixels, alpha, red, green, blue.
bool v4l2Camera::captureOne(std::vector<uint8_t>& raw, capturedFrame& into) {
  const ssize_t got = v4l2_read(fd_, raw.data(), raw.size());
  // Also catches -1, which the non-blocking device returns when no frame is ready after all. A
  // partial frame is dropped whole, and into keeps its former content.
  if (got < static_cast<ssize_t>(deviceRowBytes_) * height_) return false;
  into.width = width_;
  into.height = height_;
  into.bytesPerPixel = 4;
  into.bitsPerColor = 8;
  into.rowBytes = width_ * 4;
  into.pixels.resize(static_cast<size_t>(into.rowBytes) * static_cast<size_t>(height_));
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* source = raw.data() + static_cast<size_t>(y) * static_cast<size_t>(deviceRowBytes_);
    uint8_t* target = into.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(into.rowBytes);
    if (!rgb24_) {
      // The device's bytes already have the target's order, so the row is copied as it is, without
      // any padding at its end.
      std::memcpy(target, source, static_cast<size_t>(into.rowBytes));
      continue;
    }
    // Widens 3 bytes to 4 with an opaque alpha in front: pixel 2 goes from source bytes 6..8 to
    // target bytes 9..11, with 0xFF at 8.
    for (int32_t x = 0; x < width_; ++x) {
      target[x * 4] = 0xFF;
      target[x * 4 + 1] = source[x * 3];
      target[x * 4 + 2] = source[x * 3 + 1];
      target[x * 4 + 3] = source[x * 3 + 2];
    }
  }
  return true;
}

}  // namespace pendrel
