// What a quiet screen costs: one sampled pass of the change detection over a static
// 1920 x 1080 screen at each sending depth, next to a plain read of every pixel of the same
// frame, and a whole quiet sending call (display refresh from memory plus the pass).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "input/remote_input.h"
#include "platform/memory_frame_buffer.h"
#include "platform/recording_input.h"
#include "screen/screen_engine.h"
#include "tests/stream/stream_fixture.h"

namespace pendrel {
namespace {

constexpr uint32_t benchWidth = 1920;
constexpr uint32_t benchHeight = 1080;
constexpr double benchPixels = double{benchWidth} * benchHeight;

void drawDesktop(memoryFrameBuffer& screen) {
  for (uint32_t y = 0; y < benchHeight; ++y)
    for (uint32_t x = 0; x < benchWidth; ++x)
      screen.setPixel(x, y, ((x * 7 + y) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF));
}

// An engine whose copies already hold the screen: the state of a session after its first
// picture, when nothing moves.
struct quietSession {
  quietSession() : screen(benchWidth, benchHeight, 4), tables(colorTables::create()), input(sink, pair.clock),
                   engine(screen, *tables, reports, input) {
    drawDesktop(screen);
  }
  bool start(int32_t depth) {
    if (!pair.open()) return false;
    engine.attachStream(&pair.host, pair.hostStream, nullptr);
    if (!engine.viewerReady({0, 0, depth, false})) return false;
    // Send the first picture; the viewer's end just drops it.
    for (int call = 0; call < 200; ++call) {
      engine.sendScreenDirect();
      pair.pump();
    }
    return engine.countChangedSections(depth) == 0;
  }

  testing::streamPair pair;
  memoryFrameBuffer screen;
  std::unique_ptr<colorTables> tables;
  recordingInputSink sink;
  remoteInputState input;
  collectingReporter reports;
  screenEngine engine;
};

void BM_SampledPassQuietScreen(benchmark::State& state) {
  const int32_t depth = static_cast<int32_t>(state.range(0));
  quietSession session;
  if (!session.start(depth)) {
    state.SkipWithError("session did not settle");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session.engine.countChangedSections(depth));
  state.counters["ns_per_pixel"] =
      benchmark::Counter(benchPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["sections"] = static_cast<double>(session.engine.sections().normalList().size());
}
BENCHMARK(BM_SampledPassQuietScreen)->Arg(8)->Arg(16)->Arg(24)->Unit(benchmark::kMicrosecond);

// Reads every 32-bit pixel of the frame once: the floor of any full comparison.
void BM_PlainFrameRead(benchmark::State& state) {
  memoryFrameBuffer screen(benchWidth, benchHeight, 4);
  drawDesktop(screen);
  const frameBufferLayout layout = screen.displayLayout();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t y = 0; y < layout.height; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(layout.base + static_cast<size_t>(y) * layout.rowBytes);
      for (uint32_t x = 0; x < layout.width; ++x) sum += row[x];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_pixel"] =
      benchmark::Counter(benchPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainFrameRead)->Unit(benchmark::kMicrosecond);

// One complete pass as the driver runs it: six calls (five rest, one scans), including the
// refresh of the display (here a copy from memory) and the pointer report.
void BM_QuietSendingPass(benchmark::State& state) {
  quietSession session;
  if (!session.start(8)) {
    state.SkipWithError("session did not settle");
    return;
  }
  const uint32_t tilesBefore = session.engine.tilesSent();
  for (auto _ : state)
    for (int call = 0; call <= senderRestCalls; ++call) session.engine.sendScreenDirect();
  if (session.engine.tilesSent() != tilesBefore) state.SkipWithError("a quiet screen sent tiles");
}
BENCHMARK(BM_QuietSendingPass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pendrel
