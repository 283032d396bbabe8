// Feeds arbitrary mouse, key and wheel messages to the input handlers. The first byte picks
// the handler; the rest is the message. One state lives across the messages of a run so
// held buttons and modifiers carry over, as they do in a session.

#include <cstddef>
#include <cstdint>

#include "input/remote_input.h"
#include "platform/recording_input.h"

namespace {

struct fuzzInput {
  pendrel::recordingInputSink sink;
  pendrel::manualTickClock clock;
  pendrel::remoteInputState input{sink, clock};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzInput state;
  if (size == 0 || size > 4096) return 0;
  const uint8_t* message = data + 1;
  const int32_t length = static_cast<int32_t>(size - 1);
  state.clock.advance(data[0] >> 3);
  switch (data[0] & 7) {
    case 0: state.input.mouseCallBack(message, length); break;
    case 1: state.input.keyCallBack(message, length); break;
    case 2: state.input.wheelCallBack(message, length); break;
    case 3: state.input.pointerCallBack(message, length); break;
    case 4: {
      int32_t x = 0;
      int32_t y = 0;
      state.input.localHasMousePriority = length > 0 && (message[0] & 1);
      if (length >= 2) state.sink.movePointerLocally(message[0], message[1]);
      state.input.noteLocalPointer(x, y);
      break;
    }
    case 5: if (length > 0) state.input.postKeyEvent(message[0], (message[0] & 0x80) != 0); break;
    case 6: state.input.releaseInput(); break;
    default: state.input.touchMouse(); break;
  }
  if (state.sink.events().size() > 10000) state.sink.clear();
  return 0;
}
