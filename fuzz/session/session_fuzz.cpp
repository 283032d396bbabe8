// Drives the host's channel handlers with arbitrary messages once a viewer has completed the
// handshake, and lets the session driver act on what they recorded.
//
// Input: records of [selector][length][bytes]; the selector's low nibble picks channel 1-11,
// its high bit a two-byte length. The handlers get the bytes exactly as the stream layer
// would hand them over.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/session/session_fixture.h"

namespace {

using pendrel::testing::sessionFixture;

std::unique_ptr<sessionFixture> fixture;

bool readySession() {
  if (fixture && fixture->host->areWeConnected() && fixture->host->state().viewingReady) return true;
  fixture = std::make_unique<sessionFixture>(200, 180, 4);
  if (!fixture->start()) return false;
  pendrel::viewerSession& viewer = fixture->readyViewer();
  return viewer.phase() == pendrel::viewerPhase::ready &&
         fixture->pumpUntil([] { return fixture->host->state().viewingReady; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!readySession()) return 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t selector = data[at++];
    size_t length = 0;
    if (selector & 0x80) {
      if (size - at < 2) break;
      length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
      at += 2;
    } else {
      if (size - at < 1) break;
      length = data[at++];
    }
    if (length > size - at) length = size - at;
    const int channel = (selector & 0x0F) % 11 + 1;
    pendrel::streamInfo* stream = fixture->host->state().commStream;
    if (!stream) break;
    // A copy of exactly the message, so a read past its end is caught.
    std::unique_ptr<uint8_t[]> message(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(message.get(), data + at, length);
    at += length;
    pendrel::channelFunction handler = stream->channelCallBack[channel];
    if (handler) handler(stream, channel, message.get(), static_cast<int32_t>(length));
    fixture->pump();
  }
  fixture->pumpTimes(3);
  return 0;
}
