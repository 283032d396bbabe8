// Conversion of a 1920 x 1080 32-bit frame into the three sending depths, section by section
// as the sender does it; bytes processed are display bytes read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/screen_pixels/screen_content.h"
#include "screen/color_tables.h"
#include "screen/pixel_conversion.h"

namespace pendrel {
namespace {

// With sections of 164 a frame takes 12 columns and 7 rows, 84 conversions; the last column is
// 1920 - 11 * 164 = 116 wide and the last row 1080 - 6 * 164 = 96 high.
constexpr uint32_t frameWidth = 1920, frameHeight = 1080, cap = 164;

struct frameFixture {
  frameFixture() : frame(makeDesktopFrame(frameWidth, frameHeight)), tables(colorTables::create()), converter(*tables) {
    // The slack must be added before display takes the pointer, because growing the vector may
    // move its storage. The division by 4 turns bytes into 32-bit elements.
    frame.resize(frame.size() + surfaceSlackBytes / 4);
    display = {reinterpret_cast<uint8_t*>(frame.data()), 4, frameWidth * 4, frameWidth, frameHeight};
  }
  std::vector<uint32_t> frame;
  // Must stay declared before converter, which is constructed from *tables; members are
  // initialised in declaration order.
  std::unique_ptr<colorTables> tables;
  pixelConverter converter;
  screenInfo display;
};

// Pixel has to be the output type that convert writes. One buffer of a full section is reused for
// every section, so each conversion overwrites the one before.
template <typename Pixel, typename Convert>
void convertFrame(benchmark::State& state, int32_t viewerResolution, bool grey, Convert convert) {
  frameFixture f;
  f.converter.setRendering(viewerResolution, grey);
  std::vector<Pixel> out(cap * cap);
  for (auto _ : state) {
    for (uint32_t y = 0; y < frameHeight; y += cap) {
      for (uint32_t x = 0; x < frameWidth; x += cap) {
        const int32_t w = std::min(cap, frameWidth - x), h = std::min(cap, frameHeight - y);
        benchmark::DoNotOptimize(convert(f.converter, f.display, x, y, w, h, out.data()));
      }
    }
    // Makes the compiler treat the converted pixels as read, so their stores cannot be dropped as
    // unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{frameWidth} * frameHeight * 4);
}

void BM_convert32to8(benchmark::State& state) {
  convertFrame<uint8_t>(state, 8, false, getRectFromScreen32to8H);
}
void BM_convert32to8Reduced(benchmark::State& state) {
  convertFrame<uint8_t>(state, 6, false, getRectFromScreen32to8H);
}
void BM_convert32to8Grey(benchmark::State& state) {
  convertFrame<uint8_t>(state, 8, true, getRectFromScreen32to8H);
}
void BM_convert32to16(benchmark::State& state) {
  convertFrame<uint16_t>(state, 8, false, getRectFromScreen32to16H);
}
void BM_convert32to24(benchmark::State& state) {
  convertFrame<uint32_t>(state, 8, false, getRectFromScreen32to24H);
}

// The sampled comparison read of a whole frame (one pixel in sixteen); bytes are the frame's.
void BM_sampled32to8(benchmark::State& state) {
  frameFixture f;
  std::vector<uint8_t> out(cap * cap);
  for (auto _ : state) {
    for (uint32_t y = 0; y < frameHeight; y += cap) {
      for (uint32_t x = 0; x < frameWidth; x += cap) {
        const int32_t w = std::min(cap, frameWidth - x), h = std::min(cap, frameHeight - y);
        benchmark::DoNotOptimize(getRectFromScreen32to8QH(f.converter, f.display, x, y, w, h, out.data(), 1, 2));
      }
    }
  }
  // Counts all 8294400 bytes of the frame although one pixel in sixteen is sampled, which lets the
  // rate be set beside the full conversions as time per frame.
  state.SetBytesProcessed(state.iterations() * int64_t{frameWidth} * frameHeight * 4);
}

BENCHMARK(BM_convert32to8);
BENCHMARK(BM_convert32to8Reduced);
BENCHMARK(BM_convert32to8Grey);
BENCHMARK(BM_convert32to16);
BENCHMARK(BM_convert32to24);
BENCHMARK(BM_sampled32to8);

}  // namespace
}  // namespace pendrel
