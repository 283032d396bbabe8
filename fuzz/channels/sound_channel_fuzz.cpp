// The channel-6 handler: any bytes as a sound message from the viewer, with the speakers on
// (the delay and play buffers are exercised too).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "channels/session_sound.h"

namespace {

struct fixture {
  pendrel::manualTickClock clock;
  pendrel::memorySoundSource microphone;
  pendrel::memorySoundSink speakers;
  pendrel::sessionSound sound{microphone, speakers, clock};
  fixture() {
    sound.initSoundOut();
    sound.playSoundFromRemote = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture state;
  if (size > 200000) return 0;
  // A copy of exactly the message's bytes, so a read past its end is caught.
  std::vector<uint8_t> message(data, data + size);
  state.sound.soundCallBack(message.data(), static_cast<int32_t>(message.size()));
  state.clock.advance(3);
  state.speakers.forgetPlayed();
  if (state.sound.speakerLevel < 0 || state.sound.speakerLevel > 8) __builtin_trap();
  if (state.sound.delayBufferPos() > pendrel::soundBufferBytes - 1) __builtin_trap();
  return 0;
}
