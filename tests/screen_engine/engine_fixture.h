#pragma once
// A whole sharing session in one process: an in-memory display, the engine on the host end of
// a loopback "communication" stream, and on the other end a viewer that decodes every tile
// into its own picture and acknowledges it, as the real viewer does.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/byte_reader.h"
#include "input/remote_input.h"
#include "platform/memory_display_change_hints.h"
#include "platform/memory_frame_buffer.h"
#include "platform/recording_input.h"
#include "screen/color_tables.h"
#include "screen/pixel_conversion.h"
#include "screen/screen_engine.h"
#include "screen/tile_decoder.h"
#include "session/session_messages.h"
#include "tests/stream/stream_fixture.h"

namespace pendrel::enginetest {

// A picture at a sending depth, as the viewer holds it.
struct picture {
  std::vector<uint8_t> block;
  screenInfo info;

  void resize(int32_t width, int32_t height, int32_t depth) {
    uint32_t pixelBytes = depth == 8 ? 1 : depth == 16 ? 2 : 4;
    block.assign(static_cast<size_t>(width) * height * pixelBytes + surfaceSlackBytes, 0);
    info = {block.data(), pixelBytes, static_cast<uint32_t>(width) * pixelBytes, static_cast<uint32_t>(width),
            static_cast<uint32_t>(height)};
  }
  size_t bytes() const { return static_cast<size_t>(info.rowBytes) * info.height; }
  bool operator==(const picture& other) const {
    return bytes() == other.bytes() && std::memcmp(block.data(), other.block.data(), bytes()) == 0;
  }
};

// Fills the display with a pattern that differs from black everywhere, in the display's form.
inline void drawPattern(memoryFrameBuffer& screen, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                        uint32_t seed = 0) {
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t r = (x * 7 + y * 3 + seed) & 0xFF, g = (x * 2 + y * 5 + 40) & 0xFF, b = (x + y * 11 + 90) & 0xFF;
      uint32_t value;
      if (bytesPerPixel == 4) value = (r << 16) | (g << 8) | b;
      else if (bytesPerPixel == 2) value = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | 0x0421;
      else value = 1 + (x + 3 * y + seed) % 255;
      screen.setPixel(x, y, value);
    }
  }
}

class engineSession {
 public:
  // The session reads `screen`, an in-memory display of this size...
  engineSession(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
      : engineSession(width, height, bytesPerPixel, nullptr) {}
  // ...or another display (then `screen` is unused).
  explicit engineSession(frameBuffer& other) : engineSession(1, 1, 4, &other) {}

 private:
  engineSession(uint32_t width, uint32_t height, uint32_t bytesPerPixel, frameBuffer* other)
      : screen(width, height, bytesPerPixel),
        display(other ? *other : screen),
        tables(colorTables::create()),
        input(sink, pair.clock),
        engine(display, *tables, reports, input) {
    for (int i = 0; i < 256; ++i)
      screen.setColor(static_cast<uint8_t>(i), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                                static_cast<uint8_t>(i * 3)});
  }

 public:

  // Opens the stream, attaches the engine and plays the viewer's ready message.
  bool start(const viewerReadyWishes& wishes = {}, int32_t allowance = 0) {
    if (!pair.open()) return false;
    engine.attachStream(&pair.host, pair.hostStream, &flags);
    if (!engine.viewerReady(wishes)) return false;
    pair.host.setOutStandingAllowed(pair.hostStream, screenDisplayChannel, allowance);
    resizePicture();
    return true;
  }

  void resizePicture() {
    int32_t scale = engine.scale();
    view.resize(engine.shareWidthNow() / scale, engine.shareHeightNow() / scale, engine.sendingDepth());
  }

  // The display reports its changes through `hints` from the next start() on; draw() then
  // changes the display and reports what it drew.
  void useHints() { engine.setChangeHints(&hints); }
  void draw(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t value) {
    screen.fillRect(x, y, width, height, value);
    hints.report({x, y, width, height});
  }

  // One driver tick: a sending call, then the network and the viewer.
  void tick() {
    engine.sendScreenDirect();
    deliver();
  }
  // Ticks until a whole pass in a row brought no tile (at most `limit` ticks); returns the ticks.
  int settle(int limit = 2000) {
    int quiet = 0, ticks = 0;
    while (ticks < limit && quiet < 3 * (senderRestCalls + 1)) {
      uint32_t before = tilesReceived;
      tick();
      ++ticks;
      quiet = tilesReceived == before ? quiet + 1 : 0;
    }
    return ticks;
  }

  // Moves every pending byte and lets both sides handle what arrived.
  void deliver() {
    for (int round = 0; round < 400; ++round) {
      pair.pump();
      // Both sides every round, even when the first had something.
      const bool viewerHandled = handleViewer();
      const bool hostHandled = handleHost();
      const bool handled = viewerHandled || hostHandled;
      bool pending = (pair.hostStream && pair.hostStream->pendingSendBytes > 0) ||
                     (pair.peerStream && pair.peerStream->pendingSendBytes > 0);
      if (!handled && !pending && round > 2) return;
    }
  }

  void ackOne() {
    ASSERT_GT(unacknowledged, 0);
    --unacknowledged;
    sendAck();
  }

  // The viewer's picture must equal the display converted to the sending depth.
  picture expected() {
    pixelConverter converter(*tables);
    converter.setRendering(8, false);
    if (display.layout().bytesPerPixel == 1) {
      uint32_t colors[256];
      for (int i = 0; i < 256; ++i) {
        colorTableEntry c = display.colors()[i];
        colors[i] = (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
      }
      converter.setDisplayColors(colors);
    }
    const frameBufferLayout l = displayNow();
    screenInfo display{l.base, l.bytesPerPixel, l.rowBytes, l.width, l.bandRows, l.bandTop};
    int32_t w = engine.shareWidthNow(), h = engine.shareHeightNow();
    picture out;
    out.resize(w, h, engine.sendingDepth());
    int32_t got = -1;
    switch (engine.sendingDepth() * 10 + static_cast<int32_t>(l.bytesPerPixel)) {
      case 84: got = getRectFromScreen32to8H(converter, display, 0, 0, w, h, out.block.data()); break;
      case 82: got = getRectFromScreen16to8H(converter, display, 0, 0, w, h, out.block.data()); break;
      case 81: got = getRectFromScreen8to8H(converter, display, 0, 0, w, h, out.block.data()); break;
      case 164: got = getRectFromScreen32to16H(converter, display, 0, 0, w, h, reinterpret_cast<uint16_t*>(out.block.data())); break;
      case 162: got = getRectFromScreen16to16H(converter, display, 0, 0, w, h, reinterpret_cast<uint16_t*>(out.block.data())); break;
      case 244: got = getRectFromScreen32to24H(converter, display, 0, 0, w, h, reinterpret_cast<uint32_t*>(out.block.data())); break;
      default: break;
    }
    EXPECT_GE(got, 0);
    return out;
  }

  // The whole display as it is now, as one band: the in-memory display as drawn, another
  // display read band by band through its frame buffer into wholeDisplay.
  frameBufferLayout displayNow() {
    if (&display == &screen) return screen.displayLayout();
    const frameBufferLayout& band = display.layout();
    const size_t bandBytes = static_cast<size_t>(band.rowBytes) * band.height;
    wholeDisplay.assign(bandBytes + frameBufferSlackBytes, 0);
    for (uint32_t top = 0; top < band.height; top += frameBufferBandRows) {
      display.selectBand(top);
      EXPECT_TRUE(display.refresh());
      std::memcpy(wholeDisplay.data() + static_cast<size_t>(top) * band.rowBytes, band.base,
                  static_cast<size_t>(band.bandRows) * band.rowBytes);
    }
    return {wholeDisplay.data(), band.rowBytes, band.bytesPerPixel, band.width, band.height, 0, band.height};
  }

  // What the viewer received on the control channel, by type.
  int countOfType(int32_t type) const {
    int n = 0;
    for (int32_t t : controlTypes) n += t == type;
    return n;
  }

  testing::streamPair pair;
  memoryFrameBuffer screen;
  memoryDisplayChangeHints hints;
  frameBuffer& display;
  std::unique_ptr<colorTables> tables;
  recordingInputSink sink;
  remoteInputState input;
  collectingReporter reports;
  interruptFlags flags;
  screenEngine engine;

  std::vector<uint8_t> wholeDisplay;

  // The viewer.
  bool autoAck = true;
  int32_t unacknowledged = 0;
  picture view;
  tileDecoder decoder;
  uint32_t tilesReceived = 0;
  uint32_t resetsReceived = 0;
  uint32_t badTiles = 0;
  std::vector<int32_t> tileScales;
  std::vector<int32_t> controlTypes;
  std::vector<pointerPositionMessage> pointerReports;
  std::vector<std::string> userMessages;

 private:
  void sendAck() {
    uint8_t message[8];
    pair.peer.sendMessageG(pair.peerStream, startChannel, packAck(message, screenDisplayChannel), message);
  }

  bool handleViewer() {
    bool any = false;
    for (; viewerSeen_ < pair.peerRecorder.messages.size(); ++viewerSeen_) {
      any = true;
      const testing::received& m = pair.peerRecorder.messages[viewerSeen_];
      const int32_t length = static_cast<int32_t>(m.data.size());
      if (m.channel == screenDisplayChannel) {
        if (isResetOfVideo(m.data.data(), length)) {
          ++resetsReceived;
          resizePicture();
        } else {
          tileInfo info;
          if (decoder.applyTile(m.data.data(), length, view.info, &info)) {
            ++tilesReceived;
            tileScales.push_back(info.header.scale);
          } else {
            ++badTiles;
          }
        }
        if (autoAck) sendAck();
        else ++unacknowledged;
      } else if (m.channel == startChannel) {
        byteReader reader(m.data.data(), length);
        int32_t type = readStartType(reader);
        controlTypes.push_back(type);
        if (type == pointerPositionType) {
          pointerPositionMessage position;
          if (readPointerPosition(reader, position)) pointerReports.push_back(position);
        } else if (type == userMessageType) {
          userMessageText text;
          if (readUserMessage(reader, text)) userMessages.push_back(text.text);
        }
      }
    }
    return any;
  }

  // The host's channel-1 handler as far as the display is concerned: acknowledgements.
  bool handleHost() {
    bool any = false;
    for (; hostSeen_ < pair.hostRecorder.messages.size(); ++hostSeen_) {
      any = true;
      const testing::received& m = pair.hostRecorder.messages[hostSeen_];
      if (m.channel != startChannel) continue;
      byteReader reader(m.data.data(), static_cast<int32_t>(m.data.size()));
      int32_t channel = 0;
      if (readStartType(reader) == ackType && readAck(reader, channel)) pair.host.messageAck(pair.hostStream, channel);
    }
    return any;
  }

  size_t viewerSeen_ = 0;
  size_t hostSeen_ = 0;
};

}  // namespace pendrel::enginetest
