// The X11 read of a full 1920 x 1080 frame, band by band as a pass reads it: XShmGetImage into
// the shared image of a band, and the plain
// XGetSubImage path for a server without MIT-SHM; and the read of the rows one pass samples
// (every fourth row, the row phase cycling as the passes do), copied on the server into the
// shared pixmap over the image. Uses the display in DISPLAY when set (the plain path is then
// measured on it too, by forcing no shared memory only on a private server); otherwise starts
// a private Xvfb of that size for each variant. The wall time includes the server's copy,
// which it makes before answering.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/x11_frame_buffer.h"
#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

enum class readKind { frame, sampledRows };

void readFrames(benchmark::State& state, bool sharedMemory, readKind kind = readKind::frame) {
  testsupport::xvfbServer server;
  std::string display;
  const char* given = std::getenv("DISPLAY");
  if (given && *given && sharedMemory) {
    display = given;
  } else {
    testsupport::xvfbOptions options;
    options.width = 1920;
    options.height = 1080;
    options.depth = 24;
    options.withMitShm = sharedMemory;
    if (!server.start(options)) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    display = server.display();
  }
  x11FrameBuffer frame(display);
  if (!frame.describe() || frame.usesSharedMemory() != sharedMemory ||
      (kind == readKind::sampledRows && !frame.usesSharedPixmap())) {
    state.SkipWithError("display not usable as asked");
    return;
  }
  const frameBufferLayout& layout = frame.layout();
  uint32_t rowPhase = 0;
  for (auto _ : state) {
    // The whole screen, band by band, as a pass reads it.
    const uint32_t phase = rowPhase++ & 3;
    for (uint32_t top = 0; top < layout.height; top += frameBufferBandRows) {
      frame.selectBand(top);
      const bool read = kind == readKind::frame ? frame.refresh() : frame.refreshRows(phase, 4);
      if (!read) {
        state.SkipWithError("read failed");
        return;
      }
    }
  }
  const int64_t rows = kind == readKind::frame ? layout.height : (layout.height + 3) / 4;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * layout.rowBytes * rows);
  state.counters["width"] = layout.width;
  state.counters["height"] = layout.height;
}

void BM_X11FullFrameShm(benchmark::State& state) { readFrames(state, true); }
void BM_X11FullFramePlain(benchmark::State& state) { readFrames(state, false); }
void BM_X11SampledRowsShm(benchmark::State& state) { readFrames(state, true, readKind::sampledRows); }
BENCHMARK(BM_X11FullFrameShm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11FullFramePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11SampledRowsShm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendrel
