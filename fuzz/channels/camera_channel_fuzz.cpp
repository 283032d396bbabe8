// The channel-11 handler: any bytes as a camera frame from the viewer, then the driver step
// that shows it and acknowledges it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "channels/session_camera.h"

namespace {

class countingLink final : public pendrel::channelLink {
 public:
  bool viewerConnected() const override { return true; }
  bool viewerIsPalm() const override { return false; }
  bool canSendOnChannel(int) const override { return true; }
  int sendOnChannel(int, const uint8_t*, int32_t length) override { return length; }
  void sendAck(int) override { ++acks; }
  bool outputIdle() const override { return true; }
  bool remoteWillPlaySound() const override { return false; }
  bool remoteWillPlayVideo() const override { return false; }
  int32_t userCameraBitDepth() const override { return 16; }
  long acks = 0;
};

struct fixture {
  pendrel::manualTickClock clock;
  pendrel::syntheticCamera device;
  countingLink link;
  pendrel::sessionCamera camera{device, clock};
  fixture() { camera.attach(&link); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture state;
  if (size > 200000) return 0;
  std::vector<uint8_t> message(data, data + size);
  const long before = state.link.acks;
  state.camera.cameraCallBack(message.data(), static_cast<int32_t>(message.size()));
  state.camera.showReceivedFrame();
  // Every frame, read or refused, is acknowledged once.
  if (state.link.acks != before + 1) __builtin_trap();
  return 0;
}
