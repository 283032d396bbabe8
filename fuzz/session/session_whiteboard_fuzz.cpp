// The host's whiteboard and chat channels as a proven viewer can reach them: arbitrary
// messages handed to the channel-8 and channel-9 handlers of a session that completed its
// handshake, then the session driver's ticks that apply them.
//
// Input: records of [selector][length][bytes]; the selector's low bit picks channel 8 or 9,
// its high bit a two-byte length.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "session/session_whiteboard.h"
#include "tests/session/session_fixture.h"

namespace {

struct whiteboardSession {
  pendrel::testing::sessionFixture fixture{200, 180, 4};
  pendrel::whiteboardChoices choices;
  pendrel::sessionVarerOrud board{*fixture.host, choices, fixture.clock};
};

std::unique_ptr<whiteboardSession> session;

bool readySession() {
  if (session && session->fixture.host->areWeConnected() && session->fixture.host->sessionStarted()) return true;
  session.reset();
  session = std::make_unique<whiteboardSession>();
  if (!session->fixture.start()) return false;
  pendrel::viewerSession& viewer = session->fixture.readyViewer();
  return viewer.phase() == pendrel::viewerPhase::ready &&
         session->fixture.pumpUntil([] { return session->fixture.host->sessionStarted(); });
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
      length = (size_t(data[at]) << 8) | data[at + 1];
      at += 2;
    } else {
      if (size - at < 1) break;
      length = data[at++];
    }
    if (length > size - at) length = size - at;
    const int channel = (selector & 1) ? pendrel::textCTChannel : pendrel::drawChannel;
    pendrel::streamInfo* stream = session->fixture.host->state().commStream;
    if (!stream) break;
    std::unique_ptr<uint8_t[]> message(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(message.get(), data + at, length);
    at += length;
    pendrel::channelFunction handler = stream->channelCallBack[channel];
    if (handler) handler(stream, channel, message.get(), static_cast<int32_t>(length));
    if (selector & 0x40) session->fixture.pump();
  }
  session->fixture.pumpTimes(2);
  session->board.whiteboard().takeTexts();
  // The board must not grow without bound across runs.
  if (session->board.whiteboard().board().objects().size() > 5000) session->board.whiteboard().varerOrudJustConnected();
  return 0;
}
