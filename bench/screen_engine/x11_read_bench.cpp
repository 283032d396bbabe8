// The X11 read of a full 1920 x 1080 frame: XShmGetImage into the shared image, and the plain
// XGetSubImage path for a server without MIT-SHM. Uses the display in DISPLAY when set (the
// plain path is then measured on it too, by forcing no shared memory only on a private
// server); otherwise starts a private Xvfb of that size for each variant.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/x11_frame_buffer.h"
#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

void readFrames(benchmark::State& state, bool sharedMemory) {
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
  if (!frame.describe() || frame.usesSharedMemory() != sharedMemory) {
    state.SkipWithError("display not usable as asked");
    return;
  }
  for (auto _ : state) {
    if (!frame.refresh()) {
      state.SkipWithError("read failed");
      return;
    }
  }
  const frameBufferLayout& layout = frame.layout();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * layout.rowBytes * layout.height);
  state.counters["width"] = layout.width;
  state.counters["height"] = layout.height;
}

void BM_X11FullFrameShm(benchmark::State& state) { readFrames(state, true); }
void BM_X11FullFramePlain(benchmark::State& state) { readFrames(state, false); }
BENCHMARK(BM_X11FullFrameShm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11FullFramePlain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendrel
