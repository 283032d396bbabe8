// Whole tiles as the sender encodes them for a viewer's first picture (every section against a
// black copy), stage by stage and as complete messages; bytes processed are the tile's pixel
// bytes at the sending depth. Each run reports the bytes it wrote, which no speed-up may change.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/screen_pixels/screen_content.h"
#include "screen/pixel_streams.h"
#include "screen/tile_encoder.h"

namespace pendrel {
namespace {

// Pixel count of a full 164 x 164 section, 26896. Buffers sized for it also hold the 116 x 96
// corner section with its 11136 pixels.
constexpr int32_t maxPixels = 164 * 164;

// Built on the first call and kept until the program ends. The argument functions below take their
// section indices from this same vector, so an index they register is valid when a benchmark looks
// it up.
const std::vector<sectionSample>& sections() {
  static const std::vector<sectionSample> all = makeSectionSamples();
  return all;
}

// The whole frame in sections: 12 columns (11 x 164 + 116 = 1920) by 7 rows (6 x 164 + 96 = 1080),
// 84 in all. Kept apart from sections() so that only BM_firstPicture needs them.
const std::vector<sectionSample>& frameSections() {
  static const std::vector<sectionSample> all = makeFrameSections();
  return all;
}

// Depth 24 counts 4 bytes because its pixels are held as uint32_t; a 164 x 164 section then counts
// as 107584 bytes. Any depth other than 8 or 16 takes that last case too.
int32_t bytesPerPixel(int32_t depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }

// The change stream and the changed pixels of one section, as the encoder's first stage
// leaves them.
struct changeStage {
  // The buffers are allocated with the object, outside the timed loops, and have room for the
  // largest section, so run can be repeated on them without allocating.
  std::vector<uint8_t> commands = std::vector<uint8_t>(changeStreamBound(maxPixels));
  std::vector<uint8_t> changed8 = std::vector<uint8_t>(maxPixels);
  std::vector<uint16_t> changed16 = std::vector<uint16_t>(maxPixels);
  // Set from what the compaction returns, so the next stage must read through these pointers and
  // not assume changed8 or changed16. A run sets only the pointer of its own depth.
  const uint8_t* pixels8 = nullptr;  // where the changed pixels lie
  const uint16_t* pixels16 = nullptr;
  int32_t commandLength = 0, changedCount = 0;

  // Overwrites the results of the previous run. Every depth but 8 takes the 16-bit path, so
  // callers pass 8 or 16 only, as stageArguments does.
  void run(const sectionSample& s, int32_t depth) {
    const int32_t count = s.width * s.height;
    if (depth == 8) {
      pixels8 = compactUnchangedPixels8(count, s.new8.data(), s.old8.data(), commands.data(), changed8.data(),
                                        &commandLength, &changedCount);
    } else {
      pixels16 = compactUnchangedPixels16(count, s.new16.data(), s.old16.data(), commands.data(), changed16.data(),
                                          &commandLength, &changedCount);
    }
  }
};

void label(benchmark::State& state, const sectionSample& s, int32_t depth, const std::string& more = "") {
  state.SetLabel(std::string(s.name) + std::to_string(depth) + more);
  // The iteration count is 64 bits wide and comes first, so the whole product is computed in 64
  // bits. A 164 x 164 section at depth 16 adds 53792 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * s.width * s.height * bytesPerPixel(depth));
}

// Arguments: depth, section.
void BM_changeStream(benchmark::State& state) {
  const int32_t depth = static_cast<int32_t>(state.range(0));
  const sectionSample& s = sections()[state.range(1)];
  changeStage stage;
  for (auto _ : state) {
    stage.run(s, depth);
    benchmark::DoNotOptimize(stage.commands.data());
    benchmark::DoNotOptimize(stage.changed16.data());
  }
  // The length left by the last iteration, not a sum: each iteration encodes the same section
  // afresh.
  state.counters["bytes"] = stage.commandLength;
  label(state, s, depth);
}

// Arguments: depth, section. The input is the first stage's changed pixels.
void BM_pixelStream(benchmark::State& state) {
  const int32_t depth = static_cast<int32_t>(state.range(0));
  const sectionSample& s = sections()[state.range(1)];
  changeStage stage;
  // Runs once before the timing starts, so only the second stage is measured. The stage object has
  // to outlive the loop, which reads its pixels and count.
  stage.run(s, depth);
  std::vector<uint8_t> stream(pixelStreamBound(maxPixels, 2));
  int32_t length = 0;
  for (auto _ : state) {
    if (depth == 8) compressEqualPixels8(stage.pixels8, stage.changedCount, stream.data(), &length);
    else compressEqualPixels16(stage.pixels16, stage.changedCount, stream.data(), &length);
    benchmark::DoNotOptimize(stream.data());
  }
  state.counters["bytes"] = length;
  label(state, s, depth);
}

// Picks the section's pixel pair and the encoder call that belong to the depth; the placement
// differs between calls only in size and level. The result is the message length, which callers
// report or add up.
int32_t encode(tileEncoder& encoder, const sectionSample& s, int32_t depth, int32_t level, std::vector<uint8_t>& out) {
  const tilePlacement place{0, 0, s.width, s.height, 1, true, level};
  const int32_t capacity = static_cast<int32_t>(out.size());
  if (depth == 8) return encoder.encodeTile8(place, s.new8.data(), s.old8.data(), out.data(), capacity);
  if (depth == 16) return encoder.encodeTile16(place, s.new16.data(), s.old16.data(), out.data(), capacity);
  return encoder.encodeTile24(place, s.new24.data(), s.old24.data(), out.data(), capacity);
}

// Arguments: depth, section, level.
void BM_encodeTile(benchmark::State& state) {
  const int32_t depth = static_cast<int32_t>(state.range(0));
  const sectionSample& s = sections()[state.range(1)];
  const int32_t level = static_cast<int32_t>(state.range(2));
  // One encoder and one message buffer serve all iterations, so their construction is not timed
  // and each message overwrites the one before.
  tileEncoder encoder(maxPixels);
  std::vector<uint8_t> message(tileEncoder::messageBound(maxPixels));
  int32_t length = 0;
  for (auto _ : state) {
    length = encode(encoder, s, depth, level, message);
    benchmark::DoNotOptimize(message.data());
  }
  state.counters["bytes"] = length;
  label(state, s, depth, " level " + std::to_string(level));
}

// Arguments: depth, level. All 84 sections of the frame, one picture per iteration.
void BM_firstPicture(benchmark::State& state) {
  const int32_t depth = static_cast<int32_t>(state.range(0));
  const int32_t level = static_cast<int32_t>(state.range(1));
  tileEncoder encoder(maxPixels);
  std::vector<uint8_t> message(tileEncoder::messageBound(maxPixels));
  int64_t total = 0;
  for (auto _ : state) {
    // Reset for each picture, so the counter reports the bytes of one picture however many
    // iterations are run.
    total = 0;
    for (const sectionSample& s : frameSections()) {
      total += encode(encoder, s, depth, level, message);
      // Sits inside the inner loop because the next section overwrites the message.
      benchmark::DoNotOptimize(message.data());
    }
  }
  state.counters["bytes"] = static_cast<double>(total);
  state.SetLabel("depth " + std::to_string(depth) + " level " + std::to_string(level));
  state.SetBytesProcessed(state.iterations() * int64_t{1920} * 1080 * bytesPerPixel(depth));
}

// Registers each section at depths 8 and 16, the two that changeStage has buffers for. The order
// of the values must match range(0) and range(1) in the benchmarks.
void stageArguments(benchmark::internal::Benchmark* b) {
  for (int64_t depth : {8, 16}) {
    for (size_t i = 0; i < sections().size(); i++) b->Args({depth, static_cast<int64_t>(i)});
  }
}

// Three depths, the four sections and three levels give 36 runs, with the values in the order
// BM_encodeTile reads them.
void tileArguments(benchmark::internal::Benchmark* b) {
  for (int64_t depth : {8, 16, 24}) {
    for (size_t i = 0; i < sections().size(); i++) {
      for (int64_t level : {0, 1, 2}) b->Args({depth, static_cast<int64_t>(i), level});
    }
  }
}

// Apply calls the argument function at registration, before main runs, so the section samples are
// already built by then.
BENCHMARK(BM_changeStream)->Apply(stageArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_pixelStream)->Apply(stageArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_encodeTile)->Apply(tileArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_firstPicture)->ArgsProduct({{8, 16, 24}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendrel
