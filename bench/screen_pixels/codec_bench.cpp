// The block and RLE codecs next to LZ4 on the same section streams; bytes processed are the
// unpacked bytes. Each run also reports the packed size as a ratio of the input.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <vector>

#include "bench/screen_pixels/screen_content.h"
#include "screen/block_codec.h"
#include "screen/rle_codec.h"

namespace pendrel {
namespace {

// Built on the first call and kept for the whole run, so every benchmark reads the same bytes.
// That first call comes from everySample while the benchmarks are being registered, not from
// inside a timed loop.
const std::vector<codecSample>& samples() {
  static const std::vector<codecSample> all = makeCodecSamples();
  return all;
}

using packFunction = int32_t (*)(const uint8_t*, uint8_t*, int32_t);
using unpackFunction = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

// The capacity handed to LZ4 is its own worst case for this length, not the real size of output,
// so the caller's buffer must hold at least that much.
int32_t lz4Pack(const uint8_t* input, uint8_t* output, int32_t length) {
  return LZ4_compress_default(reinterpret_cast<const char*>(input), reinterpret_cast<char*>(output), length,
                              LZ4_compressBound(length));
}
int32_t lz4Unpack(const uint8_t* input, int32_t length, uint8_t* output, int32_t capacity) {
  return LZ4_decompress_safe(reinterpret_cast<const char*>(input), reinterpret_cast<char*>(output), length, capacity);
}

// Comes to 70000 + 551 + 64 = 70615 bytes. LZ4's worst case for a 70000-byte input is 70000 + 274
// + 16 = 70290, so an input up to that size fits; a larger sample needs a larger figure here.
constexpr int32_t room = 70000 + 70000 / 127 + 64;

void packBench(benchmark::State& state, packFunction pack) {
  const codecSample& sample = samples()[state.range(0)];
  std::vector<uint8_t> out(room);
  const int32_t length = static_cast<int32_t>(sample.data.size());
  int32_t packed = 0;
  for (auto _ : state) {
    packed = pack(sample.data.data(), out.data(), length);
    benchmark::DoNotOptimize(packed);
  }
  state.SetLabel(sample.name);
  // Packed over unpacked, taken from the last iteration: below 1 the codec shrank the sample,
  // above 1 it grew.
  state.counters["ratio"] = static_cast<double>(packed) / length;
  state.SetBytesProcessed(state.iterations() * length);
}

// Packs once before the timed loop, so only the unpacking is measured. The output capacity passed
// is exactly the original length, which leaves the unpacker no spare bytes.
void unpackBench(benchmark::State& state, packFunction pack, unpackFunction unpack) {
  const codecSample& sample = samples()[state.range(0)];
  std::vector<uint8_t> packed(room), out(room);
  const int32_t length = static_cast<int32_t>(sample.data.size());
  const int32_t packedLength = pack(sample.data.data(), packed.data(), length);
  for (auto _ : state) benchmark::DoNotOptimize(unpack(packed.data(), packedLength, out.data(), length));
  state.SetLabel(sample.name);
  state.SetBytesProcessed(state.iterations() * length);
}

void BM_compressBlock(benchmark::State& state) { packBench(state, compress_block); }
void BM_expandBlock(benchmark::State& state) { unpackBench(state, compress_block, expand_block); }
void BM_compressRle(benchmark::State& state) { packBench(state, compress_rle); }
void BM_expandRle(benchmark::State& state) { unpackBench(state, compress_rle, expand_rle); }
void BM_compressLz4(benchmark::State& state) { packBench(state, lz4Pack); }
void BM_expandLz4(benchmark::State& state) { unpackBench(state, lz4Pack, lz4Unpack); }

// Registers one run per sample with its index as the argument, 0 to 6 for the present seven;
// packBench and unpackBench turn the index back into the sample and label the run with its name.
void everySample(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < samples().size(); i++) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_compressBlock)->Apply(everySample);
BENCHMARK(BM_compressLz4)->Apply(everySample);
BENCHMARK(BM_compressRle)->Apply(everySample);
BENCHMARK(BM_expandBlock)->Apply(everySample);
BENCHMARK(BM_expandLz4)->Apply(everySample);
BENCHMARK(BM_expandRle)->Apply(everySample);

}  // namespace
}  // namespace pendrel
